// SPDX-License-Identifier: Apache-2.0
// Renders the main window and the task editor, filled with a small sample task list,
// to OUTDIR/taskmanager-main.png and OUTDIR/taskmanager-editor.png.
//   xvfb-run -a build/native/tests/taskmanager/taskmanager_screenshots docs
#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>

#include <iostream>

#include "taskmanager/qt/newtask.h"
#include "taskmanager/qt/unit1.h"
#include "test_system.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: taskmanager_screenshots OUTDIR\n";
    return 64;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);

  velmora::testing::TestSystem system;
  {
    velmora::taskmanager::TaskManagerSession sample(*system.Platform().registry,
                                                    system.ProgramDirectory());
    sample.LoadTaskList();
    sample.Entries().Assign({
        {true, {"System files", "/srv/lists/system.xml", 0, 0, 0}},
        {true, {"Web content", "/srv/lists/web-content.xml", 2, 4, 6}},
        {false, {"Registry run keys", "/srv/lists/run-keys.xml", 1, 0, 3}},
        {true, {"Nightly configuration", "/srv/lists/etc.xml", 1, 0, 23}},
    });
    sample.SaveTaskList({});
  }

  velmora::taskmanager::qt::TForm1 form1(system.Platform(), system.ProgramDirectory());
  form1.show();
  QTableWidget* list = form1.VirtualStringTree1;
  list->selectRow(1);
  form1.ToolButton5->click();  // the status bar then reports the save
  // Let the status timer tick once, so the line shows the service's state.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 2500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (!form1.grab().save(outDir + "/taskmanager-main.png")) return 1;

  velmora::taskmanager::qt::TForm2* form2 = form1.Form2;
  form2->Editor().CreateMode = false;
  form2->setModal(false);
  form2->show();
  // As after the administrator picked the frequency again: day and time apply.
  emit form2->ComboBox1->activated(2);
  QApplication::processEvents();
  if (!form2->grab().save(outDir + "/taskmanager-editor.png")) return 1;
  return 0;
}
