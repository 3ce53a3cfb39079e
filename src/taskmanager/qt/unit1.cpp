// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/qt/unit1.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "taskmanager/form_layout.h"
#include "taskmanager/qt/form_support.h"
#include "taskmanager/qt/newtask.h"
#include "taskmanager/qt/toolbar_images.h"
#include "taskmanager/schedule_items.h"
#include "taskmanager/service_status_display.h"

namespace velmora::taskmanager::qt {
namespace {

constexpr const MainFormLayout& kLayout = kForm1Layout;

// Translates a toolkit-neutral key into Qt's code and joins it with the modifiers; a value outside
// the listed keys gives an empty sequence.
QKeySequence KeySequence(Key key, Qt::KeyboardModifiers modifiers) {
  const auto with = [modifiers](Qt::Key code) { return QKeySequence(QKeyCombination(modifiers, code)); };
  switch (key) {
    case Key::Insert: return with(Qt::Key_Insert);
    case Key::Enter: return with(Qt::Key_Return);
    case Key::F2: return with(Qt::Key_F2);
    case Key::Delete: return with(Qt::Key_Delete);
    case Key::S: return with(Qt::Key_S);
    case Key::Down: return with(Qt::Key_Down);
    case Key::Up: return with(Qt::Key_Up);
    case Key::F4: return with(Qt::Key_F4);
  }
  return {};
}

// Every key sequence of the toolbar button ToolButton<number>; Enter also on the keypad.
QList<QKeySequence> KeySequencesOf(int number) {
  QList<QKeySequence> sequences;
  for (const ShortcutSpec& shortcut : kShortcuts) {
    // A button may have several rows in kShortcuts, so the scan continues after a match.
    if (shortcut.button != number) continue;
    Qt::KeyboardModifiers modifiers;
    if (shortcut.keys.control) modifiers |= Qt::ControlModifier;
    if (shortcut.keys.alt) modifiers |= Qt::AltModifier;
    sequences << KeySequence(shortcut.keys.key, modifiers);
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter with
    // KeypadModifier, so a single entry needs two sequences.
    if (shortcut.keys.key == Key::Enter)
      sequences << QKeySequence(QKeyCombination(modifiers | Qt::KeypadModifier, Qt::Key_Enter));
  }
  return sequences;
}

}  // namespace

// The order matters: Panel1 must exist before the list and description are placed in it, and all
// widgets must exist before FormCreate loads the list and shows it. The timer starts last, so no
// tick can reach a half-built window.
TForm1::TForm1(platform::Platform& platform, std::string programDirectory, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      MainForm(platform, std::move(programDirectory)) {
  setObjectName("Form1");
  setWindowTitle(ToQt(kMainWindowCaption));
  setWindowIcon(ApplicationIcon());
  setFont(FormFont());
  setFixedSize(kLayout.clientWidth, kLayout.clientHeight);

  BuildToolBar();
  // The panel takes what the two bars leave: a client height of 400 with bars of 40 and 20 would
  // give 340.
  const int panelHeight = kLayout.clientHeight - kLayout.toolBarHeight - kLayout.statusBarHeight;
  Panel1 = new QFrame(this);
  Panel1->setGeometry(0, kLayout.toolBarHeight, kLayout.clientWidth, panelHeight);
  BuildList(panelHeight);
  BuildDescription();
  BuildStatusBar();
  BuildTimer();

  // The editor works directly on the session's entries, not on a copy, so what it saves is in the
  // list when it closes.
  Form2 = new TForm2(Session().Entries(), this);
  FormCreate();
  Timer1->start();
}

TForm1::~TForm1() = default;

QString TForm1::StatusText() const { return statusText_; }

void TForm1::BuildToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setGeometry(0, 0, kLayout.clientWidth, kLayout.toolBarHeight);
  ToolBar1->setIconSize({kImageSize, kImageSize});
  ToolBar1->setMovable(false);
  const QList<QPixmap> images = ImageList1();
  // Each table row supplies a picture, hint, number, handler and the field that receives the
  // button. The action carries shortcuts and click handling, so key press and button press take
  // the same path.
  for (const ToolButtonSpec<QToolButton*>& tool : kToolButtons<QToolButton*>) {
    auto* action = new QAction(QIcon(images.at(static_cast<int>(tool.image))), ToQt(tool.hint), this);
    action->setToolTip(ToQt(ToolTipText(tool.hint, tool.number)));
    action->setShortcuts(KeySequencesOf(tool.number));
    action->setShortcutContext(Qt::WindowShortcut);
    // The handler is a member pointer copied into the lambda, which therefore doesn't depend on
    // the loop variable.
    connect(action, &QAction::triggered, this, [this, click = tool.click] { (this->*click)(); });

    auto* button = new QToolButton(ToolBar1);
    button->setDefaultAction(action);
    button->setIconSize({kImageSize, kImageSize});
    button->setFixedSize(kLayout.buttonWidth, kLayout.buttonHeight);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);  // Tab reaches the toolbar; Space presses
    ToolBar1->addWidget(button);
    this->*tool.field = button;
  }
}

// Creates a one-column table with no rows; ShowEntries fills it later. Cells can't be edited as
// text, but their check boxes still respond.
void TForm1::BuildList(int panelHeight) {
  VirtualStringTree1 = new QTableWidget(0, 1, Panel1);
  VirtualStringTree1->setGeometry(0, 0, kLayout.listWidth, panelHeight);
  VirtualStringTree1->setHorizontalHeaderLabels({ToQt(kTaskListColumn)});
  VirtualStringTree1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  VirtualStringTree1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  VirtualStringTree1->setColumnWidth(0, kLayout.columnWidth);
  VirtualStringTree1->verticalHeader()->hide();
  VirtualStringTree1->verticalHeader()->setDefaultSectionSize(kLayout.rowHeight);
  VirtualStringTree1->setSelectionBehavior(QAbstractItemView::SelectRows);
  VirtualStringTree1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VirtualStringTree1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VirtualStringTree1->setShowGrid(true);
  VirtualStringTree1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  VirtualStringTree1->setTabKeyNavigation(false);  // Tab leaves the list for the toolbar
  connect(VirtualStringTree1, &QTableWidget::itemSelectionChanged, this,
          &TForm1::VirtualStringTree1Change);
  // itemChanged also fires when the program sets an item, which is why the slot tests
  // showingEntries_.
  connect(VirtualStringTree1, &QTableWidget::itemChanged, this,
          &TForm1::VirtualStringTree1Checked);
  connect(VirtualStringTree1, &QTableWidget::itemDoubleClicked, this,
          [this] { VirtualStringTree1DblClick(); });
}

void TForm1::BuildDescription() {
  GroupBox1 = Group(Panel1, kLayout.groupBox1);
  Label1 = Caption(GroupBox1, kLayout.label1);
  Edit1 = LineEdit(GroupBox1, kLayout.edit1);
  // Without tracking, move events arrive only while a mouse button is held, and the tooltip would
  // not be refreshed on a plain hover.
  Edit1->setMouseTracking(true);
  Edit1->installEventFilter(this);
  BuildSchedule(*this, GroupBox1, kLayout.schedule, kMainFrequencyItems);

  Label5 = Caption(Panel1, kLayout.label5);
}

void TForm1::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setGeometry(0, kLayout.clientHeight - kLayout.statusBarHeight, kLayout.clientWidth,
                          kLayout.statusBarHeight);
  StatusBar1->setSizeGripEnabled(false);
  // A permanent label: Qt's temporary status messages are wiped by hover tips.
  statusLine_ = new QLabel(StatusBar1);
  statusLine_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  statusLine_->installEventFilter(this);  // its width decides where the text is cut
  StatusBar1->addWidget(statusLine_, 1);
}

// Only prepares the timer; the constructor starts it after the list has been loaded.
void TForm1::BuildTimer() {
  Timer1 = new QTimer(this);
  Timer1->setInterval(kStatusIntervalMs);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::FormCreate() {
  // The description group only displays; editing happens in the task editor.
  for (QWidget* widget : std::initializer_list<QWidget*>{Edit1, ComboBox1, ComboBox2, ComboBox3})
    widget->setEnabled(false);
  LoadAndShowTaskList();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Together with shown_ this lets FormShown run once per window.
  if (shown_ || event->spontaneous()) return;
  shown_ = true;
  // Queued: the window is on the screen, at its place, before a box is centred on it.
  QTimer::singleShot(0, this, [this] { FormShown(); });
}

// Covers the title bar's close button as well as CloseForm, since close() also sends this event.
// Ignoring it keeps the window open.
void TForm1::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

void TForm1::ShowStatus(const std::string& line) {
  // The full text is kept apart from the label, so widening the label can bring back words that
  // were cut earlier.
  statusText_ = ToQt(line);
  ElideStatusLine();
}

void TForm1::ElideStatusLine() {
  // The label's margin lies on both sides of the text, inside the frame, so it is subtracted
  // twice.
  const int width = statusLine_->contentsRect().width() - 2 * statusLine_->margin();
  const QString shown =
      QFontMetrics(statusLine_->font()).elidedText(statusText_, Qt::ElideRight, width);
  statusLine_->setText(shown);
  // A tooltip appears only when something was cut; an empty string removes the one from an
  // earlier, longer message.
  statusLine_->setToolTip(shown == statusText_ ? QString() : statusText_);
}

void TForm1::ShowError(const std::string& text) { qt::ShowError(this, text); }

void TForm1::ShowCaption(const std::string& caption) { setWindowTitle(ToQt(caption)); }

// An index of -1 leaves a box without a current item, which is how a stored value outside its list
// is shown.
void TForm1::ShowDescription(const Description& shown) {
  Edit1->setText(ToQt(shown.path));
  ComboBox1->setCurrentIndex(shown.frequency);
  ComboBox2->setCurrentIndex(shown.day);
  ComboBox3->setCurrentIndex(shown.hour);
}

QString TForm1::VirtualStringTree1GetText(std::size_t index) const {
  return ToQt(Session().Entries().At(index).task.name);
}

// Rebuilds every row from the session. With entries A, B and C and only B selected, the table gets
// three rows, row 1 is highlighted and becomes current. Call it after changes to the list's order
// or size, because the slots address entries by row number.
void TForm1::ShowEntries() {
  showingEntries_ = true;
  const TaskEntries& entries = Session().Entries();
  // Clearing the old highlight would otherwise report an empty selection and wipe the selected
  // flags that are read below.
  VirtualStringTree1->clearSelection();
  VirtualStringTree1->setRowCount(static_cast<int>(entries.Count()));
  for (std::size_t i = 0; i < entries.Count(); ++i) {
    const int row = static_cast<int>(i);
    auto* item = new QTableWidgetItem(VirtualStringTree1GetText(i));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(entries.At(i).checked ? Qt::Checked : Qt::Unchecked);
    // The table takes ownership of the new item and deletes the one it replaces.
    VirtualStringTree1->setItem(row, 0, item);
    // Select adds this row to the highlight, so several selected entries survive the refill.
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

// The mode must be set before exec(), which shows the dialog and returns only once it is closed.
void TForm1::RunEditor(bool createMode) {
  Form2->Editor().CreateMode = createMode;
  Form2->exec();
}

bool TForm1::Ask(const std::string& question) { return AskNotification(this, question); }

SaveChangesAnswer TForm1::AskSaveChanges(const std::string& question) {
  return qt::AskSaveChanges(this, question);
}

void TForm1::CloseForm() { close(); }

void TForm1::ShowServiceStatus(const std::string& line) { Label5->setText(ToQt(line)); }

// Copies the highlight of all rows into the entries, not just the changed ones, so deselected rows
// are cleared too.
void TForm1::VirtualStringTree1Change() {
  if (showingEntries_) return;
  TaskEntries& entries = Session().Entries();
  for (std::size_t i = 0; i < entries.Count(); ++i)
    entries.At(i).selected = VirtualStringTree1->item(static_cast<int>(i), 0)->isSelected();

  // The description follows the current row, which need not be the first selected one that the
  // move commands use. With no current row, -1, it keeps its last content.
  const int row = VirtualStringTree1->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= entries.Count()) return;
  ShowDescription(Describe(entries.At(static_cast<std::size_t>(row)).task));
}

void TForm1::VirtualStringTree1Checked(QTableWidgetItem* item) {
  if (showingEntries_) return;
  // The qualified name is needed because this class's slot hides the base handler, which takes an
  // entry index and the new state.
  MainForm::VirtualStringTree1Checked(static_cast<std::size_t>(item->row()),
                                      item->checkState() == Qt::Checked);
}

// Only observes: both events still go on to the base class and to the widget itself. A resized
// status label is cut again to its new width.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::MouseMove) Edit1MouseMove();
  if (watched == statusLine_ && event->type() == QEvent::Resize) ElideStatusLine();
  return QWidget::eventFilter(watched, event);
}

// The tooltip shows the whole path even where the field is too narrow for it.
void TForm1::Edit1MouseMove() { Edit1->setToolTip(Edit1->text()); }

}  // namespace velmora::taskmanager::qt
