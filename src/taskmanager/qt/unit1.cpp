#include "taskmanager/qt/unit1.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "taskmanager/qt/form_support.h"
#include "taskmanager/qt/newtask.h"
#include "taskmanager/qt/toolbar_images.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/service_status_display.h"

namespace velmora::taskmanager::qt {
namespace {

constexpr int kClientWidth = 582;
constexpr int kClientHeight = 380;
constexpr int kToolBarHeight = 49;
constexpr int kStatusBarHeight = 20;
constexpr int kListWidth = 192;
constexpr int kColumnWidth = 188;

}  // namespace

TForm1::TForm1(platform::Platform& platform, std::string programDirectory, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform),
      session_(*platform.registry, std::move(programDirectory)) {
  setObjectName("Form1");
  setWindowTitle(ToQt(kMainWindowCaption));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  setFixedSize(kClientWidth, kClientHeight);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setGeometry(0, 0, kClientWidth, kToolBarHeight);
  ToolBar1->setIconSize({kImageSize, kImageSize});
  ToolBar1->setMovable(false);
  const QList<QPixmap> images = ImageList1();
  ToolButton11 = AddButton("New task", images.at(0), &TForm1::ToolButton11Click);
  ToolButton6 = AddButton("Edit task", images.at(6), &TForm1::ToolButton6Click);
  ToolButton2 = AddButton("Delete task", images.at(1), &TForm1::ToolButton2Click);
  ToolButton5 = AddButton("Save task list", images.at(5), &TForm1::ToolButton5Click);
  ToolButton3 = AddButton("Down", images.at(2), &TForm1::ToolButton3Click);
  ToolButton1 = AddButton("Up", images.at(3), &TForm1::ToolButton1Click);
  ToolButton4 = AddButton("Exit", images.at(4), &TForm1::ToolButton4Click);

  const int panelHeight = kClientHeight - kToolBarHeight - kStatusBarHeight;
  Panel1 = new QFrame(this);
  Panel1->setGeometry(0, kToolBarHeight, kClientWidth, panelHeight);

  VirtualStringTree1 = new QTableWidget(0, 1, Panel1);
  VirtualStringTree1->setGeometry(0, 0, kListWidth, panelHeight);
  VirtualStringTree1->setHorizontalHeaderLabels({ToQt(kTaskListColumn)});
  VirtualStringTree1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  VirtualStringTree1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  VirtualStringTree1->setColumnWidth(0, kColumnWidth);
  VirtualStringTree1->verticalHeader()->hide();
  VirtualStringTree1->verticalHeader()->setDefaultSectionSize(20);
  VirtualStringTree1->setSelectionBehavior(QAbstractItemView::SelectRows);
  VirtualStringTree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VirtualStringTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VirtualStringTree1->setShowGrid(true);
  VirtualStringTree1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  GroupBox1 = new QGroupBox("Task description", Panel1);
  GroupBox1->setGeometry(kListWidth + 8, 6, kClientWidth - kListWidth - 16, 236);
  Label1 = Caption(GroupBox1, "List object file:", {12, 22, 200, 16});
  Edit1 = new QLineEdit(GroupBox1);
  Edit1->setGeometry(12, 39, 350, 22);
  Edit1->setMouseTracking(true);
  Edit1->installEventFilter(this);
  GroupBox2 = new QGroupBox("Schedule", GroupBox1);
  GroupBox2->setGeometry(12, 72, 350, 152);
  Label2 = Caption(GroupBox2, "Frequency:", {12, 22, 200, 16});
  ComboBox1 = ItemBox(GroupBox2, kMainFrequencyItems, {12, 39, 200, 24});
  Label3 = Caption(GroupBox2, "Day of week:", {12, 68, 200, 16});
  ComboBox2 = ItemBox(GroupBox2, kDayItems, {12, 85, 200, 24});
  Label4 = Caption(GroupBox2, "Time:", {12, 114, 60, 16});
  ComboBox3 = ItemBox(GroupBox2, TimeItems(), {72, 110, 140, 24});
  for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3}) box->setCurrentIndex(-1);

  Label5 = new QLabel(ToQt(kInitialServiceStatus), Panel1);
  Label5->setGeometry(kListWidth + 10, 254, kClientWidth - kListWidth - 20, 18);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
  StatusBar1->setSizeGripEnabled(false);
  // A permanent label: Qt's temporary status messages are wiped by hover tips.
  statusLine_ = new QLabel(StatusBar1);
  statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusBar1->addWidget(statusLine_, 1);

  Timer1 = new QTimer(this);
  Timer1->setInterval(kStatusIntervalMs);

  connect(VirtualStringTree1, &QTableWidget::itemSelectionChanged, this,
          &TForm1::VirtualStringTree1Change);
  connect(VirtualStringTree1, &QTableWidget::itemChanged, this,
          &TForm1::VirtualStringTree1Checked);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  Form2 = new TForm2(session_.Entries(), this);
  FormCreate();
  Timer1->start();
}

TForm1::~TForm1() = default;

QString TForm1::StatusText() const { return statusLine_->text(); }

QToolButton* TForm1::AddButton(const char* hint, const QPixmap& image,
                               void (TForm1::*handler)()) {
  auto* button = new QToolButton(ToolBar1);
  button->setIcon(QIcon(image));
  button->setIconSize({kImageSize, kImageSize});
  button->setFixedSize(40, 38);
  button->setToolTip(QString::fromLatin1(hint));
  button->setAutoRaise(true);
  ToolBar1->addWidget(button);
  connect(button, &QToolButton::clicked, this, handler);
  return button;
}

void TForm1::FormCreate() {
  // The description group only displays; editing happens in the task editor.
  for (QWidget* widget : std::initializer_list<QWidget*>{Edit1, ComboBox1, ComboBox2, ComboBox3})
    widget->setEnabled(false);
  ShowReport(session_.LoadTaskList());
  ShowEntries();
}

void TForm1::ShowReport(const Report& report) {
  if (report.status) statusLine_->setText(ToQt(*report.status));
  if (report.error) ShowError(this, *report.error);
}

QString TForm1::VirtualStringTree1GetText(std::size_t index) const {
  return ToQt(session_.Entries().At(index).task.name);
}

void TForm1::ShowEntries() {
  showingEntries_ = true;
  const TaskEntries& entries = session_.Entries();
  VirtualStringTree1->clearSelection();
  VirtualStringTree1->setRowCount(static_cast<int>(entries.Count()));
  for (std::size_t i = 0; i < entries.Count(); ++i) {
    const int row = static_cast<int>(i);
    auto* item = new QTableWidgetItem(VirtualStringTree1GetText(i));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(entries.At(i).checked ? Qt::Checked : Qt::Unchecked);
    VirtualStringTree1->setItem(row, 0, item);
    if (entries.At(i).selected)
      VirtualStringTree1->selectionModel()->select(
          VirtualStringTree1->model()->index(row, 0),
          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Keyboard focus follows a moved entry.
  if (std::optional<std::size_t> first = entries.FirstSelected())
    VirtualStringTree1->selectionModel()->setCurrentIndex(
        VirtualStringTree1->model()->index(static_cast<int>(*first), 0),
        QItemSelectionModel::NoUpdate);
  showingEntries_ = false;
}

void TForm1::ShowEditor(bool createMode) {
  Form2->Editor().CreateMode = createMode;
  Form2->exec();
  ShowEntries();  // the editor writes straight into the list
}

void TForm1::ToolButton11Click() { ShowEditor(true); }

void TForm1::ToolButton6Click() {
  if (session_.EditTaskOpensEditor()) ShowEditor(false);
}

void TForm1::ToolButton2Click() {
  session_.Entries().DeleteSelected();
  ShowEntries();
}

void TForm1::ToolButton5Click() {
  ShowReport(session_.SaveTaskList(
      [this](const std::string& question) { return AskNotification(this, question); }));
}

void TForm1::ToolButton3Click() {
  session_.Entries().MoveFirstSelectedDown();
  ShowEntries();
}

void TForm1::ToolButton1Click() {
  session_.Entries().MoveFirstSelectedUp();
  ShowEntries();
}

void TForm1::ToolButton4Click() { close(); }

void TForm1::VirtualStringTree1Change() {
  if (showingEntries_) return;
  TaskEntries& entries = session_.Entries();
  for (std::size_t i = 0; i < entries.Count(); ++i)
    entries.At(i).selected = VirtualStringTree1->item(static_cast<int>(i), 0)->isSelected();

  const int row = VirtualStringTree1->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= entries.Count()) return;
  const Description shown = Describe(entries.At(static_cast<std::size_t>(row)).task);
  Edit1->setText(ToQt(shown.path));
  ComboBox1->setCurrentIndex(shown.frequency);
  ComboBox2->setCurrentIndex(shown.day);
  ComboBox3->setCurrentIndex(shown.hour);
}

void TForm1::VirtualStringTree1Checked(QTableWidgetItem* item) {
  if (showingEntries_) return;
  session_.Entries().At(static_cast<std::size_t>(item->row())).checked =
      item->checkState() == Qt::Checked;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::MouseMove) Edit1MouseMove();
  return QWidget::eventFilter(watched, event);
}

void TForm1::Edit1MouseMove() { Edit1->setToolTip(Edit1->text()); }

void TForm1::Timer1Timer() {
  if (std::optional<std::string> text = taskmanager::Timer1Timer(*platform_.services))
    Label5->setText(ToQt(*text));
}

}  // namespace velmora::taskmanager::qt
