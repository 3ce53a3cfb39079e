// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/qt/newtask.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

#include "taskmanager/form_layout.h"
#include "taskmanager/qt/form_support.h"
#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager::qt {
namespace {

constexpr const EditorFormLayout& kLayout = kForm2Layout;

}  // namespace

TForm2::TForm2(TaskEntries& list, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      editor_(list) {
  setObjectName("Form2");
  setFont(FormFont());
  setFixedSize(kLayout.clientWidth, kLayout.clientHeight);
  setModal(true);

  GroupBox1 = Group(this, kLayout.groupBox1);
  Label5 = Caption(GroupBox1, kLayout.label5);
  Edit2 = LineEdit(GroupBox1, kLayout.edit2);
  Label1 = Caption(GroupBox1, kLayout.label1);
  Edit1 = LineEdit(GroupBox1, kLayout.edit1);
  Edit1->setReadOnly(true);
  // It looks read-only as well: the window's colour behind the text, not an input's white.
  QPalette readOnly = Edit1->palette();
  readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
  Edit1->setPalette(readOnly);
  Button3 = PushButton(GroupBox1, kLayout.button3);

  // The dialog itself receives the schedule controls, so this has to come before the connections
  // below that use ComboBox1 to ComboBox3.
  BuildSchedule(*this, GroupBox1, kLayout.schedule, kEditorFrequencyItems);

  Button1 = PushButton(this, kLayout.button1);
  Button1->setDefault(true);
  Button2 = PushButton(this, kLayout.button2);

  OpenDialog1 = new QFileDialog(this, ToQt(kOpenDialogTitle));
  // Qt reads the pattern from the parentheses, so the filter has to have the form "name
  // (pattern)".
  OpenDialog1->setNameFilter(ToQt(std::string(kObjectListFilterName) + " (" +
                                  std::string(kObjectListFilterPattern) + ")"));
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog: the same on every desktop, and drivable in tests.
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);

  // textEdited and activated fire for user input only, not for setText or setCurrentIndex, so
  // ShowEditor can refill the controls without these handlers writing back. Typing does not
  // trigger a redraw either, since setText would throw the cursor to the end of the line.
  connect(Edit2, &QLineEdit::textEdited, this,
          [this](const QString& text) { editor_.fields.name = FromQt(text); });
  connect(ComboBox1, &QComboBox::activated, this, &TForm2::ComboBox1Change);
  connect(ComboBox2, &QComboBox::activated, this, [this](int index) { editor_.fields.day = index; });
  connect(ComboBox3, &QComboBox::activated, this, [this](int index) { editor_.fields.hour = index; });
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);

  // Comes last because ShowEditor uses nearly every control created above.
  FormCreate();
}

void TForm2::FormCreate() {
  editor_.FormCreate();
  ShowEditor();
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Activating on those too would run the editor's activation again and pull the focus
  // back to the name in the middle of an edit.
  if (!event->spontaneous()) FormActivate();
}

void TForm2::FormActivate() {
  editor_.FormActivate();
  ShowEditor();
  Edit2->setFocus();
}

void TForm2::ComboBox1Change(int index) {
  editor_.ComboBox1Change(index);
  ShowEditor();
}

void TForm2::Button3Click() {
  // Cancelling the file dialog leaves the path as it was.
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  // front() on an empty list is undefined, so an empty selection is treated like a cancel.
  if (chosen.isEmpty()) return;
  editor_.FileChosen(FromQt(chosen.front()));
  ShowEditor();
}

void TForm2::Button1Click() {
  // A returned text means the entry was refused: the dialog stays open with the input intact, so
  // the user can correct it and press Save again.
  if (std::optional<std::string_view> problem = editor_.Button1Click()) {
    ShowNotification(this, *problem);
    return;
  }
  accept();
}

void TForm2::Button2Click() { reject(); }

// Copies one way, from editor_ to the controls. An input that has not been stored in editor_ first
// would be overwritten here, so a new control needs its own handler above.
void TForm2::ShowEditor() {
  setWindowTitle(ToQt(editor_.windowCaption));
  GroupBox1->setTitle(ToQt(editor_.groupCaption));
  Edit2->setText(ToQt(editor_.fields.name));
  Edit1->setText(ToQt(editor_.fields.path));
  // The box's item count goes along with the stored index, so the items must already be filled in
  // when this runs.
  ComboBox1->setCurrentIndex(ItemIndexFor(editor_.fields.frequency, ComboBox1->count()));
  ComboBox2->setCurrentIndex(ItemIndexFor(editor_.fields.day, ComboBox2->count()));
  ComboBox3->setCurrentIndex(ItemIndexFor(editor_.fields.hour, ComboBox3->count()));
  ComboBox2->setEnabled(editor_.dayEnabled);
  ComboBox3->setEnabled(editor_.timeEnabled);
}

}  // namespace velmora::taskmanager::qt
