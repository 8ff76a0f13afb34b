#include "panel/qt/KAVUSDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <initializer_list>

#include "panel/AppSettings.h"
#include "panel/models/UserEntryModel.h"
#include "panel/qt/AboutDlg.h"
#include "panel/qt/QtSettingsDialog.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/HostSystem.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/CutTextTips.h"
#include "ui/DialogUnits.h"
#include "ui/HeaderButton.h"
#include "ui/QtPrompts.h"
#include "ui/XColorStatic.h"

namespace kavus {

namespace {

// Template of the panel, in dialog units.
constexpr int kTemplateWidth = 482;
constexpr int kTemplateHeight = 200;
const QRect kTitleStripDlu(4, 1, 400, 10);
const QRect kMinimizeDlu(446, 1, 10, 10);
const QRect kCloseDlu(462, 1, 10, 10);
const QRect kLastRefreshDlu(7, 17, 190, 10);
const QRect kRefreshDlu(210, 15, 60, 14);
const QRect kMenuDlu(360, 15, 55, 14);
const QRect kWebDlu(420, 15, 55, 14);
const QRect kListDlu(7, 33, 468, 157);

// The largest window the settings may ask for.
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 1024;

constexpr int kTimerPeriodMs = 1000;

// Rows are selected whole, so a focus frame around a single cell would only
// confuse; the selection shows where the user is.
class RowDelegate final : public CutTextTips {
public:
    using CutTextTips::CutTextTips;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        CutTextTips::paint(painter, plain, index);
    }
};

QRect FromDlu(const QRect& r) { return DluRect(r.x(), r.y(), r.width(), r.height()); }

QPushButton* AddButton(QWidget* parent, const QString& text, const QRect& dlu, bool checkable) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(FromDlu(dlu));
    button->setCheckable(checkable);
    // Enter must not press whatever button has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(text);
    return button;
}

}  // namespace

CKAVUSDlg::CKAVUSDlg(SettingsStore& store, Prompts* prompts, SettingsDialog* settingsDialog, QWidget* parent)
    : CRGBDialog(parent), store_(store) {
    SetHelpTopic(this, "panel.html");
    if (prompts == nullptr) {
        ownPrompts_ = std::make_unique<QtPrompts>(this);
        prompts = ownPrompts_.get();
    }
    prompts_ = prompts;
    if (settingsDialog == nullptr) {
        ownSettingsDialog_ = std::make_unique<QtSettingsDialog>(*prompts_, this);
        settingsDialog = ownSettingsDialog_.get();
    }
    settingsDialog_ = settingsDialog;
    aboutShower_ = [this] {
        CAboutDlg about(this);
        about.exec();
    };

    setFont(DialogFont());
    resize(DluSize(kTemplateWidth, kTemplateHeight));
    CreateControls();

    QIcon icon;
    icon.addFile(QStringLiteral(":/kavus/kavus16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/kavus/kavus32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/kavus/kavus48.png"), QSize(48, 48));
    setWindowIcon(icon);

    titleStrip_->SetFillColor(kFrameColor);
    titleStrip_->SetTextColor(QColor(255, 255, 255));
    titleStrip_->SetBold(true);
    lastRefreshLabel_->SetBold(true);

    // The template's size is the smallest the window may have.
    designedSize_ = size();
    CorrectWindowSize();

    listLeftMargin_ = list_->x();
    listBottomMargin_ = height() - (list_->y() + list_->height());

    Layout();
    UpdateCaption();
    Refresh();

    timer_ = new QTimer(this);
    timer_->setInterval(kTimerPeriodMs);
    connect(timer_, &QTimer::timeout, this, &CKAVUSDlg::OnTimerTick);
    timer_->start();
    list_->setFocus(Qt::OtherFocusReason);
}

CKAVUSDlg::~CKAVUSDlg() = default;

void CKAVUSDlg::CreateControls() {
    titleStrip_ = new CXColorStatic(this);
    titleStrip_->setGeometry(FromDlu(kTitleStripDlu));

    minimizeButton_ = new CHeaderButton(false, this);
    minimizeButton_->setGeometry(FromDlu(kMinimizeDlu));
    minimizeButton_->setToolTip(FromCp1251("Свернуть в трэй"_w));
    minimizeButton_->setAccessibleName(minimizeButton_->toolTip());
    connect(minimizeButton_, &CHeaderButton::clicked, this, &CKAVUSDlg::showMinimized);

    closeButton_ = new CHeaderButton(true, this);
    closeButton_->setGeometry(FromDlu(kCloseDlu));
    closeButton_->setToolTip(FromCp1251("Выход"_w));
    closeButton_->setAccessibleName(closeButton_->toolTip());
    connect(closeButton_, &CHeaderButton::clicked, this, &CKAVUSDlg::EndPanel);

    lastRefreshLabel_ = new CXColorStatic(this);
    lastRefreshLabel_->setGeometry(FromDlu(kLastRefreshDlu));
    lastRefreshLabel_->SetText(FromCp1251("Время последнего обновления: 22:00"_w));

    refreshButton_ = AddButton(this, FromCp1251("Обновить"_w), kRefreshDlu, true);
    refreshButton_->setToolTip(FromCp1251("Обновить данные"_w));
    connect(refreshButton_, &QPushButton::clicked, this, &CKAVUSDlg::Refresh);

    menuButton_ = AddButton(this, FromCp1251("Настройки"_w), kMenuDlu, true);
    menuButton_->setToolTip(FromCp1251("Меню"_w));
    // Pressed by a click, Space, F10 or a screen reader's action (which only
    // toggles a checkable button): the menu drops down whenever the button
    // goes down, once the input that pressed it is done.
    connect(menuButton_, &QPushButton::toggled, this, [this](bool down) {
        if (down && !menuShown_)
            QMetaObject::invokeMethod(this, &CKAVUSDlg::ShowCommandMenu, Qt::QueuedConnection);
    });
    auto* menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    connect(menuKey, &QAction::triggered, this, [this] { menuButton_->setChecked(true); });
    addAction(menuKey);
    auto* openKey = new QAction(this);
    openKey->setShortcuts(OpenProtocolKeys());
    connect(openKey, &QAction::triggered, this, &CKAVUSDlg::OpenSelectedProtocol);
    addAction(openKey);

    webButton_ = AddButton(this, QStringLiteral("Zelkor"), kWebDlu, false);
    webButton_->setToolTip(FromCp1251("Открыть Web-сайт"_w));
    connect(webButton_, &QPushButton::clicked, this,
            [this] { prompts_->ShellOpen(std::string(kMakerWebAddress)); });

    list_ = new QTableView(this);
    list_->setGeometry(FromDlu(kListDlu));
    list_->setAccessibleName(FromCp1251("Пользователи"_w));
    model_ = new UserEntryModel(entries_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setTabKeyNavigation(false);
    list_->setCornerButtonEnabled(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < kPanelColumnCount; ++column) header->resizeSection(column, 5);
    connect(header, &QHeaderView::sectionClicked, this, &CKAVUSDlg::OnHeaderClicked);
    list_->viewport()->installEventFilter(this);

    // An empty panel would look like a day when nobody works; it says why.
    emptyNote_ = new QLabel(list_->viewport());
    emptyNote_->setObjectName(QStringLiteral("emptyListNote"));
    emptyNote_->setAlignment(Qt::AlignCenter);
    emptyNote_->setWordWrap(true);
    emptyNote_->setTextFormat(Qt::PlainText);
    emptyNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyNote_->setForegroundRole(QPalette::PlaceholderText);
    emptyNote_->hide();
}

void CKAVUSDlg::CorrectWindowSize() {
    AppSettings& settings = CurrentSettings();
    if (settings.DlgWidth < designedSize_.width() || settings.DlgWidth > kMaxWidth)
        settings.DlgWidth = designedSize_.width();
    if (settings.DlgHeight < designedSize_.height() || settings.DlgHeight > kMaxHeight)
        settings.DlgHeight = designedSize_.height();
}

std::array<int, kPanelColumnCount> CKAVUSDlg::ColumnWidths(int listWidth) {
    const double unit = (listWidth - 10) / 20 + 0.5;
    std::array<int, kPanelColumnCount> widths{};
    for (int column = 0; column < kPanelColumnCount; ++column)
        widths[column] = static_cast<int>(kPanelColumnWeights[column] * unit);
    return widths;
}

void CKAVUSDlg::Layout() {
    const AppSettings& settings = CurrentSettings();
    resize(settings.DlgWidth, settings.DlgHeight);
    KeepOnScreen();
    const int w = width();
    const int h = height();
    const int stripHeight = titleStrip_->height();
    const int s = stripHeight + 5;
    SetHeaderHeight(s);
    closeButton_->setGeometry(w - s, 2, s - 3, s - 3);
    minimizeButton_->setGeometry(w - 2 * s, 2, s - 3, s - 3);
    titleStrip_->setGeometry(s / 2, 2, w - 3 * s - s / 2, stripHeight);
    webButton_->move(w - listLeftMargin_ - webButton_->width(), webButton_->y());
    list_->setGeometry(list_->x(), list_->y(), w - 2 * listLeftMargin_, h - listBottomMargin_ - list_->y());
    const auto widths = ColumnWidths(list_->width());
    for (int column = 0; column < kPanelColumnCount; ++column)
        list_->horizontalHeader()->resizeSection(column, widths[column]);
    update();
}

void CKAVUSDlg::KeepOnScreen() {
    // A size from the settings must not push the window, or its close
    // button, past the edge of the screen it stands on.
    const QScreen* on = screen();
    if (on == nullptr) return;
    const QRect area = on->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint corner = frame.topLeft();
    if (frame.right() > area.right()) corner.setX(area.right() - frame.width() + 1);
    if (frame.bottom() > area.bottom()) corner.setY(area.bottom() - frame.height() + 1);
    corner.setX(std::max(corner.x(), area.left()));
    corner.setY(std::max(corner.y(), area.top()));
    if (corner != frame.topLeft()) move(pos() + (corner - frame.topLeft()));
}

std::string CKAVUSDlg::CaptionText(TimeValue now) {
    return "Zelkor - Ostrel  " + FormatLocalTime(now, "%H:%M") + " " + FormatLocalTime(now, "%d/%m/%Y");
}

void CKAVUSDlg::UpdateCaption() {
    const QString caption = FromCp1251(CaptionText(Now()));
    if (windowTitle() == caption) return;
    setWindowTitle(caption);
    titleStrip_->SetText(caption);
    titleStrip_->SetBold(true);
}

CKAVUSDlg::RowChoice CKAVUSDlg::TakeRowChoice() const {
    RowChoice choice;
    const auto pathOf = [this](const QModelIndex& index) -> const std::string* {
        if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= entries_.size())
            return nullptr;
        return &entries_[static_cast<std::size_t>(index.row())].protocolPath;
    };
    if (QItemSelectionModel* selection = list_->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            if (const std::string* path = pathOf(index)) choice.selected.push_back(*path);
        if (const std::string* path = pathOf(selection->currentIndex())) choice.current = *path;
    }
    choice.scroll = list_->verticalScrollBar()->value();
    return choice;
}

void CKAVUSDlg::RefillList(const RowChoice& choice, bool showCurrent) {
    list_->clearSelection();
    model_->Reset();
    // A supervisor who went to a row with the keys, to open it with F3 or to
    // read it, stays on it while the list refreshes under the row; a user
    // whose protocol is gone is simply no longer selected.
    QItemSelectionModel* selection = list_->selectionModel();
    QItemSelection rows;
    int current = -1;
    for (std::size_t row = 0; row < entries_.size(); ++row) {
        const std::string& path = entries_[row].protocolPath;
        const int r = static_cast<int>(row);
        if (std::find(choice.selected.begin(), choice.selected.end(), path) != choice.selected.end())
            rows.select(model_->index(r, 0), model_->index(r, kPanelColumnCount - 1));
        if (current < 0 && !choice.current.empty() && path == choice.current) current = r;
    }
    if (current >= 0) selection->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
    if (!rows.isEmpty()) selection->select(rows, QItemSelectionModel::Select);
    list_->verticalScrollBar()->setValue(choice.scroll);
    if (showCurrent && current >= 0) list_->scrollTo(model_->index(current, 0));
}

void CKAVUSDlg::ShowEmptyListNote(bool listed, const std::string& folder) {
    if (!entries_.empty()) {
        emptyNote_->hide();
        return;
    }
    // The path as the settings name it, so that a mistyped one can be seen.
    const QString where = folder.empty() ? FromCp1251("(папка, из которой запущена программа)"_w)
                                         : QDir::toNativeSeparators(NativePathToQString(folder));
    emptyNote_->setText(listed ? FromCp1251("В папке с протоколами нет ни одного протокола (*.wlg):"_w) +
                                     QLatin1Char('\n') + where
                               : FromCp1251("Папка с протоколами недоступна:"_w) + QLatin1Char('\n') + where +
                                     QLatin1Char('\n') +
                                     FromCp1251("Проверьте, что она есть и открыта для чтения, или выберите "
                                                "другую в настройках."_w));
    emptyNote_->setGeometry(list_->viewport()->rect().adjusted(8, 8, -8, -8));
    emptyNote_->show();
}

void CKAVUSDlg::Refresh() {
    const BusyGuard busy;
    refreshButton_->setChecked(true);
    refreshButton_->repaint();

    const std::string folder = CurrentSettings().ProtocolFolderPath();
    const RowChoice choice = TakeRowChoice();
    const bool listed = entries_.Refresh(folder);
    RefillList(choice, false);
    ShowEmptyListNote(listed, folder);
    lastRefreshTime_ = Now();
    lastRefreshLabel_->SetText(FromCp1251(std::string("Время последнего обновления: "_w) +
                                          FormatLocalTime(lastRefreshTime_, "%H:%M")));
    lastRefreshLabel_->SetBold(true);

    refreshButton_->setChecked(false);
    emit Refreshed();
}

void CKAVUSDlg::OnTimerTick() {
    UpdateCaption();
    const std::int64_t period = CurrentSettings().UpdatePeriodSeconds();
    // Counted from the end of the last refresh, whatever started it.
    if (BusyCount() <= 0 && period > 0 && Now() - lastRefreshTime_ >= period) Refresh();
}

bool CKAVUSDlg::TimerRunning() const { return timer_ != nullptr && timer_->isActive(); }

void CKAVUSDlg::OnHeaderClicked(int column) {
    if (column < 0 || column >= kPanelColumnCount) return;
    const BusyGuard busy;
    const RowChoice choice = TakeRowChoice();
    entries_.ClickColumn(column);
    RefillList(choice, true);
    // Every heading is asked again: the new sort column gets its mark and
    // the previous one loses it.
    model_->HeadingsChanged();
}

bool CKAVUSDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // After the list has settled its selection for this click.
        QMetaObject::invokeMethod(this, &CKAVUSDlg::OnListClicked, Qt::QueuedConnection);
    }
    if (watched == list_->viewport() && event->type() == QEvent::Resize && emptyNote_ != nullptr)
        emptyNote_->setGeometry(list_->viewport()->rect().adjusted(8, 8, -8, -8));
    return CRGBDialog::eventFilter(watched, event);
}

void CKAVUSDlg::OnListClicked() {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.size() != 1) return;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
    if (viewerOpener_) {
        // The timer must not refresh the list while the viewer is open.
        const BusyGuard busy;
        viewerOpener_(entries_[static_cast<std::size_t>(row)]);
    }
    Refresh();
}

QMenu* CKAVUSDlg::CreateCommandMenu(QWidget* parent) {
    auto* menu = new QMenu(FromCp1251("Правка"_w), parent);
    // Each item has its accelerator: the underlined letter chooses it.
    auto add = [](QMenu* to, std::string_view text, int command) {
        QAction* action = to->addAction(FromCp1251(text));
        action->setData(command);
        return action;
    };
    add(menu, "&Настройка"_w, kCmdSettings);
    add(menu, "&Консолидированный отчет"_w, kCmdConsolidatedReport);
    add(menu, "&Статистика использования времени"_w, kCmdUsageStatistics);
    QMenu* help = menu->addMenu(FromCp1251("По&мощь"_w));
    add(help, "&Справка"_w, kCmdHelp);
    add(help, "&О программе"_w, kCmdAbout);
    add(menu, "&Хронология дня"_w, kCmdDayTimeline);
    // The panel's own keys are listed here; the panel answers them itself.
    QAction* open = add(menu, "О&ткрыть протокол"_w, kCmdOpenProtocol);
    open->setShortcuts(OpenProtocolKeys());
    open->setShortcutContext(Qt::WidgetShortcut);
    return menu;
}

QList<QKeySequence> CKAVUSDlg::OpenProtocolKeys() {
    return {QKeySequence(Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_O)};
}

void CKAVUSDlg::OpenSelectedProtocol() {
    // Enter stays ignored; these keys do what a click on the row does.
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.size() != 1) return;
    OnListClicked();
}

void CKAVUSDlg::ShowCommandMenu() {
    if (menuShown_) return;
    menuShown_ = true;
    QMenu* menu = CreateCommandMenu(this);
    menuButton_->setChecked(true);
    QAction* chosen = menu->exec(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    const int command = chosen != nullptr ? chosen->data().toInt() : 0;
    delete menu;
    menuButton_->setChecked(false);
    menuShown_ = false;
    if (command != 0) OnCommand(command);
}

void CKAVUSDlg::OnCommand(int command) {
    switch (command) {
        case kCmdSettings:
            OnSettings();
            break;
        case kCmdConsolidatedReport:
        case kCmdUsageStatistics:
            if (reportRunner_) reportRunner_(command);
            break;
        case kCmdDayTimeline:
            if (timelineOpener_) timelineOpener_();
            break;
        case kCmdHelp:
            OnHelp();
            break;
        case kCmdAbout:
            OnAbout();
            break;
        case kCmdOpenProtocol:
            OpenSelectedProtocol();
            break;
        default:
            break;
    }
}

void CKAVUSDlg::OnSettings() {
    const QSize before = size();
    AppSettings& settings = CurrentSettings();
    bool saved = settings.EditSettings(store_, *settingsDialog_) != SettingsEdit::SaveFailed;
    const int typedWidth = settings.DlgWidth;
    const int typedHeight = settings.DlgHeight;
    CorrectWindowSize();
    const bool resized = before != QSize(settings.DlgWidth, settings.DlgHeight);
    // A later save that succeeds holds everything the failed one missed.
    if (resized && (typedWidth != settings.DlgWidth || typedHeight != settings.DlgHeight))
        saved = settings.SaveSettings(store_);
    if (!saved)
        prompts_->ShowMessage(std::string(SettingsNotSavedText()), MessageIcon::Error, MessageButtons::Ok);
    if (resized) Layout();
}

std::string CKAVUSDlg::HelpFilePathFor(const std::string& programPath) {
#ifdef _WIN32
    const std::size_t nameStart = programPath.find_last_of("\\/");
#else
    const std::size_t nameStart = programPath.find_last_of('/');
#endif
    const std::size_t nameBegin = nameStart == std::string::npos ? 0 : nameStart + 1;
    // Only the file name's extension: a dot in a folder name is no extension,
    // and a program without one gets ".chm" after its name.
    const std::size_t dot = programPath.find_last_of('.');
    if (dot == std::string::npos || dot < nameBegin) return programPath + ".chm";
    return programPath.substr(0, dot + 1) + "chm";
}

std::string CKAVUSDlg::HelpGuidePathFor(const std::string& programPath) {
#ifdef _WIN32
    const std::size_t slash = programPath.find_last_of("\\/");
    const char separator = '\\';
#else
    const std::size_t slash = programPath.find_last_of('/');
    const char separator = '/';
#endif
    const std::string folder = slash == std::string::npos ? std::string(".") : programPath.substr(0, slash);
    const auto in = [&](std::initializer_list<const char*> parts) {
        std::string path = folder;
        for (const char* part : parts) (path += separator) += part;
        return path;
    };
    // Beside the program in the build tree and on Windows, under share/ once
    // installed elsewhere; the start page when there is one, else the
    // guide's own first page.
    const std::string candidates[] = {in({"help", "index.html"}), in({"help", "guide.html"}),
                                      in({"..", "share", "kavus", "help", "index.html"}),
                                      in({"..", "share", "kavus", "help", "guide.html"})};
    for (const std::string& candidate : candidates) {
        if (QFileInfo::exists(NativePathToQString(candidate))) return candidate;
    }
    return candidates[0];
}

bool CKAVUSDlg::ShowsHelpFile(const std::string& programPath) {
#ifdef _WIN32
    const bool networkPath = programPath.size() > 1 && (programPath[0] == '\\' || programPath[0] == '/') &&
                             programPath[1] == programPath[0];
    if (!RunsUnderWine() && !networkPath) return true;
    // Without the pages the help file is still the better guess.
    return !QFileInfo::exists(NativePathToQString(HelpGuidePathFor(programPath)));
#else
    (void)programPath;
    return false;
#endif
}

void CKAVUSDlg::OnHelp() {
    const std::string program = ProgramFilePath();
    prompts_->ShellOpen(ShowsHelpFile(program) ? HelpFilePathFor(program) : HelpGuidePathFor(program));
}

void CKAVUSDlg::OnAbout() { aboutShower_(); }

void CKAVUSDlg::EndPanel() {
    timer_->stop();
    done(QDialog::Rejected);
}

void CKAVUSDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            CRGBDialog::keyPressEvent(event);
    }
}

void CKAVUSDlg::closeEvent(QCloseEvent* event) {
    EndPanel();
    event->accept();
}

void CKAVUSDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The window has no title bar and so no system menu of the window
    // system; its one item of ours is offered on the title band instead.
    if (event->pos().y() >= HeaderHeight()) {
        CRGBDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* about = menu.addAction(QStringLiteral("&About KAVUS..."));
    if (menu.exec(event->globalPos()) == about) OnAbout();
}

}  // namespace kavus
