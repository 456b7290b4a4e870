/*
 * Keeps Qt windows and their widgets behind integer handles and control ids, with file-wide maps
 * as the shared state. InitRunTime and the registration of forms and callbacks come before
 * LoadPanel, which builds a window, indexes its widgets by id and ties their signals to callbacks
 * found by name. Setters and getters look the widget up and choose what to do by its Qt class or
 * its place in gLeds, with a negative code when nothing fits. Operator actions travel the other
 * way, from Qt to the callbacks as commit and close events. Pop-ups run as Qt dialogs or take
 * queued answers in place of an operator.
 */
#include "platform/ui.h"

#include "platform/eventloop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kVisibilityWanted = "tarvikVisibilityWanted";  // a table's, until events settle it

// The top-level window of a panel: closing it is a request to the program, never a close.
class PanelWindow : public QWidget {
public:
    int handle = 0;
    PanelCallbackPtr callback = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The event is ignored before the callback runs, so the window stays as it is, and a panel
        // without a callback cannot be closed from its frame.
        event->ignore();
        if (callback)
            callback(handle, EVENT_CLOSE, nullptr, 0, 0);
    }
};

// The window owns its widgets through Qt's parent links; controls holds plain pointers into it,
// good for as long as the window lives. Widgets without a control id are not listed.
struct Panel {
    std::unique_ptr<PanelWindow> window;
    std::map<int, QWidget*> controls;
};

// PaintLed picks onColor or offColor by the value of on. Colours are packed as MakeColor does it,
// so the default onColor is 0x00FF00.
struct LedState {
    bool on = false;
    int onColor = MakeColor(0, 255, 0);
    int offColor = MakeColor(192, 192, 192);
};

std::unique_ptr<QApplication> gApplication;
std::map<int, Panel> gPanels;
// Handles count up from 1 and are not given out again after DiscardPanel, so a stale handle finds
// no panel rather than a newer one.
int giNextPanelHandle = 1;
// Panels and controls have maps of their own, so one name may stand in both. Registering a name
// again replaces the function for panels loaded later; those already loaded keep the old one.
std::map<std::string, PanelCallbackPtr> gPanelCallbacks;
std::map<std::string, CtrlCallbackPtr> gCtrlCallbacks;
std::map<std::pair<std::string, int>, PanelFormSetup> gForms;
// Being in this map is what makes a widget a light to the rest of the code. The keys are plain
// pointers, so DiscardPanel takes them out before the widgets go.
std::map<QWidget*, LedState> gLeds;
// Whether the last character appended to a box was "\r", kept from one append to the next.
std::map<QWidget*, bool> gTextBoxEndsInCR;

// Answers queued for FileSelectPopupEx. An entry without a value stands for a cancelled selection,
// while an empty queue means that the real dialog opens.
std::deque<std::optional<std::string>> gFileAnswers;
std::deque<bool> gConfirmAnswers;  // the next ConfirmPopups' answers, for tests
std::string gsLastFileSelectionFolder;
bool gbPopupsCloseAtOnce = false;
std::vector<uiseam::Popup> gPopupsShown;

// Closing each window is what a termination request from outside does.
void CloseEveryPanel()
{
    for (auto& [handle, panel] : gPanels)
        if (panel.window->callback)
            panel.window->callback(handle, EVENT_CLOSE, nullptr, 0, 0);
}

Panel* FindPanel(int panel)
{
    auto it = gPanels.find(panel);
    return it == gPanels.end() ? nullptr : &it->second;
}

// Null both for an unknown panel and for an unknown id, so callers give UIE_BAD_CONTROL in either
// case.
QWidget* FindControl(int panel, int control)
{
    Panel* found = FindPanel(panel);
    if (!found)
        return nullptr;
    auto it = found->controls.find(control);
    return it == found->controls.end() ? nullptr : it->second;
}

// "__" marks the shortcut letter in a label; Qt marks it with "&".
QString LabelToQt(const char* label)
{
    QString text = QString::fromUtf8(label);
    // Ampersands in the text are doubled first, since Qt takes a single one as a shortcut mark;
    // the other order would double the marks made from "__" as well. "__Save & go" becomes "&Save
    // && go".
    text.replace("&", "&&");
    text.replace("__", "&");
    return text;
}

QString ColorName(int color)
{
    // Unpacks what MakeColor packed: 0xC0C0C0 gives 192, 192, 192 and the name "#c0c0c0", a form
    // that style sheets take.
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF).name();
}

// The light's word grows with the light: as high as a good part of it, as wide as "FAIL" fits.
int LedWordPixels(const QWidget* led)
{
    constexpr int kLeast = 24;
    // A light 60 high and 140 wide gives min(27, 50) = 27 pixels; one 40 high and 70 wide gives
    // min(18, 25) = 18, which is raised to 24.
    return std::max(kLeast, std::min(led->height() * 9 / 20, led->width() * 10 / 28));
}

void PaintLed(QWidget* led)
{
    // This lookup would add an entry for an unknown widget and so turn it into a light; callers
    // therefore set or check the entry first.
    const LedState& state = gLeds[led];
    led->setStyleSheet(QString("QLabel { background-color: %1; border: 1px solid #707070; border-radius: 4px; "
                               "color: black; font-weight: bold; font-size: %2px; }")
                           .arg(ColorName(state.on ? state.onColor : state.offColor))
                           .arg(LedWordPixels(led)));
}

// Paints a light again when its size changes, so that its word grows and shrinks with it.
class LedSizeWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* led = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Resize && gLeds.count(led))
            PaintLed(led);
        // False lets the event go on to the widget, which still has to handle its own resize.
        return false;
    }
};

// A progress bar's text stays legible when the bar is dimmed (the run's end is said on it after
// the port has gone): the dimmed bar keeps its text colours, and its filled part a grey dark text
// reads on (above 4.5:1), as WCAG asks of text in every state.
void KeepDimmedTextLegible(QProgressBar* bar)
{
    // Active colours are copied into the disabled group of this bar's own palette, so the enabled
    // bar looks as before. LoadPanel calls this after UseReadableDimming has set the application's
    // palette, and the copies replace its grey on the bar.
    QPalette palette = bar->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xb4, 0xb4, 0xb4));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::Text));
    bar->setPalette(palette);
}

// Appends to a text box, taking "\r", "\n" and "\r\n" each as one line end, also when the pair
// is split over two appends.
void AppendToTextBox(QPlainTextEdit* box, const char* text)
{
    bool& endsInCR = gTextBoxEndsInCR[box];
    QString converted;
    for (const char* p = text; *p; ++p) {
        // With "a\r" in one append and "\nb" in the next, the flag is still set when "\n" comes,
        // so that character is dropped and the box gets one line end. Clearing the flag lets a
        // second "\n" count as a line end of its own.
        if (*p == '\n' && endsInCR) {
            endsInCR = false;
            continue;
        }
        endsInCR = (*p == '\r');
        converted += (*p == '\r') ? QChar('\n') : QChar::fromLatin1(*p);
    }
    QTextCursor cursor = box->textCursor();
    // Text goes in at the end wherever the operator has left the cursor. Giving the moved cursor
    // back to the box drops a selection and lets the view follow the new text.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(converted);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
}

QTableWidget* FindTable(int panel, int control)
{
    return qobject_cast<QTableWidget*>(FindControl(panel, control));
}

// Rows and columns are inserted and deleted alike.
struct TableAxis {
    int (QTableWidget::*count)() const;
    void (QTableWidget::*insert)(int);
    void (QTableWidget::*remove)(int);
};
const TableAxis kRowAxis = {&QTableWidget::rowCount, &QTableWidget::insertRow, &QTableWidget::removeRow};
const TableAxis kColumnAxis = {&QTableWidget::columnCount, &QTableWidget::insertColumn, &QTableWidget::removeColumn};

// count entries at the 1-based index (-1: at the end).
int InsertAlong(const TableAxis& axis, int panel, int control, int index, int count)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    const int size = (table->*axis.count)();
    // Valid places run from 1 to size + 1, the last one meaning after the final entry. With 3
    // rows, -1 becomes 4 and the first new row goes in at Qt's index 3.
    const int at = index == -1 ? size + 1 : index;
    if (at < 1 || at > size + 1 || count < 0)
        return UIE_BAD_INDEX;
    for (int i = 0; i < count; ++i)
        (table->*axis.insert)(at - 1 + i);
    return 0;
}

// count entries from the 1-based index on (-1: all from there).
int DeleteAlong(const TableAxis& axis, int panel, int control, int index, int count)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    const int size = (table->*axis.count)();
    // size + 1 is allowed so that "from here to the end" works when nothing is left: on an empty
    // table, index 1 with count -1 gives n = 0 and success. With 5 rows, index 3 and count -1 give
    // n = 3, while a count of 4 reaches 2 + 4 = 6 and is refused before a row is removed.
    if (index < 1 || index > size + 1)
        return UIE_BAD_INDEX;
    const int n = count == -1 ? size - index + 1 : count;
    if (n < 0 || index - 1 + n > size)
        return UIE_BAD_INDEX;
    // Later entries close up after each removal, so the same index is removed n times.
    for (int i = 0; i < n; ++i)
        (table->*axis.remove)(index - 1);
    return 0;
}

}  // namespace

namespace {

// The name the form gave a control, before any state was added to it.
QString BaseAccessibleName(QWidget* widget)
{
    // The first call stores the name on the widget and later calls return that copy. Without it
    // the states would pile up in the name, as in "Result: PASS: FAIL".
    const QVariant base = widget->property("tarvikBaseAccessibleName");
    if (base.isValid())
        return base.toString();
    widget->setProperty("tarvikBaseAccessibleName", widget->accessibleName());
    return widget->accessibleName();
}

// A dimmed control says it cannot be pressed, not that its text may go unread: the style's light
// grey on grey (about 1.6:1) becomes a grey that stands at 4.5:1 or more against its ground.
void UseReadableDimming()
{
    // This changes the application's palette, so InitRunTime calls it once the application exists,
    // ahead of the panels that take their colours from it. Disabled fields keep the active ground,
    // against which the grey is to be read.
    QPalette palette = QApplication::palette();
    for (QPalette::ColorRole text : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        QColor color(0x59, 0x59, 0x59);
        palette.setColor(QPalette::Disabled, text, color);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
    QApplication::setPalette(palette);
}

}  // namespace

int InitRunTime(int argc, char* argv[])
{
    // A second call leaves the running application in place and reports success; its arguments are
    // not used.
    if (gApplication)
        return 1;
    // QApplication keeps a reference to the argument count for its whole life, so the variable
    // must outlive this call.
    static int siArgc;
    siArgc = argc;
    gApplication = std::make_unique<QApplication>(siArgc, argv);
    // The desktop entry names the program to the desktop (its icon under Wayland); the icon theme
    // has the icon once the program is installed.
    QGuiApplication::setDesktopFileName("tarvik-updater");
    QApplication::setWindowIcon(QIcon::fromTheme("tarvik-updater"));
    EVENTLOOP_Attach(gApplication.get());
    SetTerminationHandler(CloseEveryPanel);
    UseReadableDimming();
    return 1;
}

void CloseRunTime()
{
    // Widgets have to be destroyed while the QApplication still exists, so the panels go first and
    // the application last. Registered forms and callbacks stay, and handles go on counting from
    // where they were.
    gPanels.clear();
    gLeds.clear();
    gTextBoxEndsInCR.clear();
    EVENTLOOP_Detach();
    gApplication.reset();
}

void RegisterCallback(const char* name, PanelCallbackPtr callback)
{
    gPanelCallbacks[name] = callback;
}

void RegisterCallback(const char* name, CtrlCallbackPtr callback)
{
    gCtrlCallbacks[name] = callback;
}

void RegisterPanelForm(const char* fileName, int panelResourceId, PanelFormSetup setup)
{
    gForms[{fileName, panelResourceId}] = setup;
}

int LoadPanel(int, const char* fileName, int panelResourceId)
{
    if (!gApplication)
        return UIE_NO_RUN_TIME;
    auto form = gForms.find({fileName, panelResourceId});
    if (form == gForms.end())
        return UIE_BAD_PANEL;

    int handle = giNextPanelHandle++;
    Panel& panel = gPanels[handle];
    panel.window = std::make_unique<PanelWindow>();
    panel.window->handle = handle;
    // The form must run before the lookups below, because it creates the children and sets the
    // properties they read. Signals are connected after it, so values that the form sets do not
    // arrive as commits.
    form->second(panel.window.get());

    auto it = gPanelCallbacks.find(panel.window->property("callback").toString().toStdString());
    if (it != gPanelCallbacks.end())
        panel.window->callback = it->second;

    // The search covers nested children too and passes over those without a controlId, such as the
    // inner parts of a spin box. When two widgets carry the same id, the one found later takes the
    // place in controls.
    for (QWidget* widget : panel.window->findChildren<QWidget*>()) {
        QVariant id = widget->property("controlId");
        if (!id.isValid())
            continue;
        int control = id.toInt();
        panel.controls[control] = widget;
        if (widget->property("controlKind").toString() == "led") {
            // The state is entered before the first painting, which reads it. The watch is a child
            // of the light, so it is deleted with it.
            gLeds[widget] = LedState {};
            PaintLed(widget);
            widget->installEventFilter(new LedSizeWatch(widget));
        }
        if (auto* bar = qobject_cast<QProgressBar*>(widget))
            KeepDimmedTextLegible(bar);
        // A control whose callback name is not registered can still be set and read; it just sends
        // no events.
        auto callback = gCtrlCallbacks.find(widget->property("callback").toString().toStdString());
        if (callback == gCtrlCallbacks.end())
            continue;
        CtrlCallbackPtr function = callback->second;
        // The lambda outlives this call, so it holds the handle, the id and the function by value.
        auto commit = [handle, control, function] { function(handle, control, EVENT_COMMIT, nullptr, 0, 0); };
        // A button commits when clicked. A ring commits when its index changes, which Qt signals
        // also when SetCtrlVal makes the change, so the callback can run inside that call; setting
        // the index it already has sends nothing.
        if (auto* button = qobject_cast<QPushButton*>(widget))
            QObject::connect(button, &QPushButton::clicked, commit);
        else if (auto* ring = qobject_cast<QComboBox*>(widget))
            QObject::connect(ring, &QComboBox::currentIndexChanged, commit);
    }
    return handle;
}

int DisplayPanel(int panel)
{
    Panel* found = FindPanel(panel);
    if (!found)
        return UIE_BAD_PANEL;
    found->window->show();
    found->window->raise();
    return 0;
}

int HidePanel(int panel)
{
    Panel* found = FindPanel(panel);
    if (!found)
        return UIE_BAD_PANEL;
    found->window->hide();
    return 0;
}

int DiscardPanel(int panel)
{
    Panel* found = FindPanel(panel);
    if (!found)
        return UIE_BAD_PANEL;
    // The pointers leave the side maps before the window deletes the widgets. A later widget at
    // the same address would otherwise take over an old light or line-end state.
    for (auto& [id, widget] : found->controls) {
        gLeds.erase(widget);
        gTextBoxEndsInCR.erase(widget);
    }
    gPanels.erase(panel);
    return 0;
}

int SetPanelAttribute(int panel, int attribute, const char* value)
{
    Panel* found = FindPanel(panel);
    if (!found)
        return UIE_BAD_PANEL;
    if (attribute != ATTR_TITLE)
        return UIE_BAD_ATTRIBUTE;
    found->window->setWindowTitle(QString::fromUtf8(value));
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    switch (attribute) {
    case ATTR_DIMMED:
        widget->setEnabled(value == 0);
        return 0;
    case ATTR_VISIBLE:
        if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            // A table hidden while it is filled and shown again before anything is painted is
            // never hidden: whether it shows is settled when events are next dispatched, so that
            // each row filled costs no layout of the whole table.
            const bool pending = table->property(kVisibilityWanted).isValid();
            // The latest wish wins: a hide followed by a show leaves true here, and the one
            // pending timer applies it. Clearing the property in the timer lets the next change
            // start a new one. The table is the timer's context, so nothing runs if the table has
            // been destroyed by then.
            table->setProperty(kVisibilityWanted, value != 0);
            if (!pending)
                QTimer::singleShot(0, table, [table] {
                    table->setVisible(table->property(kVisibilityWanted).toBool());
                    table->setProperty(kVisibilityWanted, QVariant());
                });
            return 0;
        }
        widget->setVisible(value != 0);
        return 0;
    case ATTR_CTRL_VAL:
        return SetCtrlVal(panel, control, value);
    case ATTR_MAX_VALUE:
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            // Qt shows a busy bar for a range of 0 to 0, so the maximum is held at 1 or more.
            bar->setMaximum(std::max(value, 1));
            return 0;
        }
        if (auto* box = qobject_cast<QSpinBox*>(widget)) {
            box->setMaximum(value);
            return 0;
        }
        return UIE_BAD_ATTRIBUTE;
    case ATTR_ON_COLOR:
    case ATTR_OFF_COLOR:
        if (!gLeds.count(widget))
            return UIE_BAD_ATTRIBUTE;
        (attribute == ATTR_ON_COLOR ? gLeds[widget].onColor : gLeds[widget].offColor) = value;
        PaintLed(widget);
        return 0;
    default:
        return UIE_BAD_ATTRIBUTE;
    }
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* value)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    switch (attribute) {
    case ATTR_CTRL_VAL:
        return SetCtrlVal(panel, control, value);
    case ATTR_LABEL_TEXT:
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(LabelToQt(value));
            // The spoken name drops the shortcut marks: an ampersand followed by another one stays
            // and the rest go, so "&Save && go" is read as "Save & go".
            button->setAccessibleName(button->text().remove(QRegularExpression("&(?!&)")));
            return 0;
        }
        if (gLeds.count(widget)) {  // the word on the light, which a screen reader says too ("Result: PASS")
            // The cast relies on the form giving the kind "led" to a QLabel, since LoadPanel
            // enters a widget in gLeds by that property without looking at its class.
            static_cast<QLabel*>(widget)->setText(QString::fromUtf8(value));
            // An empty word leaves the base name by itself, without the colon.
            widget->setAccessibleName(BaseAccessibleName(widget) +
                                      (*value ? QString(": ") + QString::fromUtf8(value) : QString()));
            return 0;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {  // the text on the bar; empty: its percentage
            bar->setFormat(*value ? QString::fromUtf8(value).replace("%", "%%") : QString("%p%"));
            bar->setAccessibleDescription(QString::fromUtf8(value));
            return 0;
        }
        return UIE_BAD_ATTRIBUTE;
    default:
        return UIE_BAD_ATTRIBUTE;
    }
}

int SetCtrlVal(int panel, int control, int value)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    // Qt applies the control's limits and the call still returns 0: a spin box clamps the value to
    // its range, while a progress bar ignores one outside its range. A larger maximum therefore
    // has to be set before the value that needs it.
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        box->setValue(value);
    } else if (auto* ring = qobject_cast<QComboBox*>(widget)) {
        ring->setCurrentIndex(value);
    } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        bar->setValue(value);
    } else if (gLeds.count(widget)) {
        gLeds[widget].on = value != 0;
        PaintLed(widget);
    } else {
        return UIE_BAD_ATTRIBUTE;
    }
    return 0;
}

int SetCtrlVal(int panel, int control, const char* value)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        // Text is added to what the box holds; ResetTextBox is the call that replaces it.
        AppendToTextBox(box, value);
        return 0;
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        // A field that shows a text is shown from its start, and whole in the tooltip, however
        // narrow it is; a field the operator types into keeps its own tooltip.
        line->setText(QString::fromUtf8(value));
        line->setCursorPosition(0);
        if (line->isReadOnly())
            line->setToolTip(QString::fromUtf8(value));
        return 0;
    }
    return UIE_BAD_ATTRIBUTE;
}

int GetCtrlVal(int panel, int control, int* value)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    if (auto* box = qobject_cast<QSpinBox*>(widget)) {
        // Takes in text that is still being typed, which value() might not show yet.
        box->interpretText();
        *value = box->value();
        return 0;
    }
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        *value = bar->value();
        return 0;
    }
    // With nothing chosen the index is -1; the call itself still returns 0.
    if (auto* ring = qobject_cast<QComboBox*>(widget)) {
        *value = ring->currentIndex();
        return 0;
    }
    if (gLeds.count(widget)) {
        *value = gLeds[widget].on ? 1 : 0;
        return 0;
    }
    return UIE_BAD_ATTRIBUTE;
}

int GetCtrlVal(int panel, int control, std::string* value)
{
    auto* line = qobject_cast<QLineEdit*>(FindControl(panel, control));
    // The cast gives null for two reasons, so the control is looked up again to tell a missing one
    // from one of another kind.
    if (!line)
        return FindControl(panel, control) ? UIE_BAD_ATTRIBUTE : UIE_BAD_CONTROL;
    *value = line->text().toStdString();
    return 0;
}

int ResetTextBox(int panel, int control, const char* text)
{
    auto* box = qobject_cast<QPlainTextEdit*>(FindControl(panel, control));
    if (!box)
        return UIE_BAD_CONTROL;
    box->clear();
    // The emptied box has no "\r" pending, so a new text that starts with "\n" keeps that line end
    // even if the old text ended in "\r".
    gTextBoxEndsInCR[box] = false;
    AppendToTextBox(box, text);
    return 0;
}

int InsertTableColumns(int panel, int control, int index, int count)
{
    return InsertAlong(kColumnAxis, panel, control, index, count);
}

int DeleteTableColumns(int panel, int control, int index, int count)
{
    return DeleteAlong(kColumnAxis, panel, control, index, count);
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, int value)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    if (column < 1 || column > table->columnCount())
        return UIE_BAD_INDEX;
    if (attribute != ATTR_COLUMN_WIDTH)
        return UIE_BAD_ATTRIBUTE;
    // The fitted width is compared with the one before, so fitting can widen a column but does not
    // narrow it: 120 before and 90 needed leaves 120.
    if (value == VAL_FIT_CONTENTS) {
        const int before = table->columnWidth(column - 1);
        table->resizeColumnToContents(column - 1);
        value = std::max(before, table->columnWidth(column - 1));
    }
    table->setColumnWidth(column - 1, value);
    return 0;
}

int SetTableColumnAttribute(int panel, int control, int column, int attribute, const char* value)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    if (column < 1 || column > table->columnCount())
        return UIE_BAD_INDEX;
    if (attribute != ATTR_LABEL_TEXT)
        return UIE_BAD_ATTRIBUTE;
    // The table takes ownership of the new header item and deletes the one it replaces.
    table->setHorizontalHeaderItem(column - 1, new QTableWidgetItem(QString::fromUtf8(value)));
    return 0;
}

int InsertTableRows(int panel, int control, int index, int count)
{
    return InsertAlong(kRowAxis, panel, control, index, count);
}

int DeleteTableRows(int panel, int control, int index, int count)
{
    return DeleteAlong(kRowAxis, panel, control, index, count);
}

int GetNumTableRows(int panel, int control, int* rows)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    *rows = table->rowCount();
    return 0;
}

int SetTableCellVal(int panel, int control, Point cell, const char* value)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    // Cells are 1-based with the column in x, while Qt counts from 0 and takes the row first: the
    // cell {2, 5} is item(4, 1).
    if (cell.x < 1 || cell.x > table->columnCount() || cell.y < 1 || cell.y > table->rowCount())
        return UIE_BAD_INDEX;
    QTableWidgetItem* item = table->item(cell.y - 1, cell.x - 1);
    // An inserted row starts without items, so the first text creates one, which the table then
    // owns. Its flags leave out editing, and later texts keep the same item.
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(cell.y - 1, cell.x - 1, item);
    }
    item->setText(QString::fromUtf8(value));
    return 0;
}

int SetActiveTableCell(int panel, int control, Point cell)
{
    QTableWidget* table = FindTable(panel, control);
    if (!table)
        return UIE_BAD_CONTROL;
    if (cell.x < 1 || cell.x > table->columnCount() || cell.y < 1 || cell.y > table->rowCount())
        return UIE_BAD_INDEX;
    // The current cell, scrolled into view, without selecting it: a selection is the operator's.
    table->setCurrentCell(cell.y - 1, cell.x - 1, QItemSelectionModel::NoUpdate);
    table->scrollTo(table->model()->index(cell.y - 1, cell.x - 1));
    return 0;
}

int SetActiveCtrl(int panel, int control)
{
    QWidget* widget = FindControl(panel, control);
    if (!widget)
        return UIE_BAD_CONTROL;
    widget->setFocus(Qt::OtherFocusReason);
    return 0;
}

int MessagePopup(const char* title, const char* message)
{
    // This comes before the check for the application, so recording works without a run-time.
    if (gbPopupsCloseAtOnce) {
        gPopupsShown.push_back({title, message});
        return 0;
    }
    if (!gApplication)
        return UIE_NO_RUN_TIME;
    // Texts of this program break their lines with "\r" as well as "\n".
    QString text = QString::fromUtf8(message);
    // The pair is replaced first; the other way round, "\r\n" would turn into two line ends.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    // The map is ordered, so the panel with the lowest handle becomes the parent; without panels
    // the box stands alone.
    QWidget* parent = gPanels.empty() ? nullptr : gPanels.begin()->second.window.get();
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(title), text, QMessageBox::Ok, parent);
    // Wide enough for the program's own line breaks, so that no line wraps in mid-sentence.
    int widest = 0;
    // The longest line sets the label's minimum width, with 16 pixels added: 300 gives 316.
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(line));
    box.setStyleSheet(QString("QLabel { min-width: %1px; }").arg(widest + 16));
    // exec runs an event loop of its own, so timers and callbacks may run before this call
    // returns.
    box.exec();
    return 0;
}

int ConfirmPopup(const char* title, const char* message)
{
    if (gbPopupsCloseAtOnce) {
        gPopupsShown.push_back({title, message});
        // Queued answers are used up in order, one for each question, and an empty queue counts as
        // yes.
        const bool yes = gConfirmAnswers.empty() || gConfirmAnswers.front();
        if (!gConfirmAnswers.empty())
            gConfirmAnswers.pop_front();
        return yes ? 1 : 0;
    }
    if (!gApplication)
        return UIE_NO_RUN_TIME;
    QWidget* parent = gPanels.empty() ? nullptr : gPanels.begin()->second.window.get();
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(title), QString::fromUtf8(message),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // A result other than Yes gives 0, so closing the box without choosing counts as no.
    return box.exec() == QMessageBox::Yes ? 1 : 0;
}

namespace {

QPointer<QMessageBox> gQuestion;  // the question that does not wait, while it is open

}  // namespace

bool ConfirmPopupWithoutWaiting(const char* title, const char* message, void (*answered)(int yes))
{
    // When pop-ups are recorded, the callback has already run by the time this returns, so a
    // caller needs its own state ready before it asks.
    if (gbPopupsCloseAtOnce) {
        answered(ConfirmPopup(title, message));
        return true;
    }
    // gQuestion becomes null by itself when the box is deleted, and that is what lets the next
    // question open.
    if (!gApplication || gQuestion)
        return false;
    QWidget* parent = gPanels.empty() ? nullptr : gPanels.begin()->second.window.get();
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(title), QString::fromUtf8(message),
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    // open() returns at once and nobody waits here to delete the box, so it deletes itself after
    // closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The signal comes however the box ends, so the mark tells the program's own closing from the
    // operator's. An operator who closes the box without choosing gives 0.
    QObject::connect(box, &QMessageBox::finished, [box, answered](int result) {
        // A question dismissed is not answered.
        if (!box->property("dismissed").toBool())
            answered(result == QMessageBox::Yes ? 1 : 0);
    });
    gQuestion = box;
    box->open();
    return true;
}

void DismissConfirmPopup()
{
    if (!gQuestion)
        return;
    // The mark has to be set before reject(), which emits finished within the call; otherwise the
    // callback would get a no that the operator did not give.
    gQuestion->setProperty("dismissed", true);
    gQuestion->reject();
}

void CloseAllPopups()
{
    // The open question is dismissed first, so that it is not reported as a no. It is hidden by
    // then, so the loop passes it over and rejects the dialogs still showing.
    DismissConfirmPopup();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
}

int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList, const char* title,
                      int buttonLabel, int, int, char* pathName, std::size_t pathNameSize)
{
    std::optional<std::string> answer;
    // Noted before the queue is looked at, so LastFileSelectionFolder reports it for queued
    // answers and real dialogs alike.
    gsLastFileSelectionFolder = defaultDirectory ? defaultDirectory : "";
    if (!gFileAnswers.empty()) {
        answer = gFileAnswers.front();
        gFileAnswers.pop_front();
    } else {
        if (!gApplication)
            return UIE_NO_RUN_TIME;
        QString folder = (defaultDirectory && *defaultDirectory) ? QString::fromUtf8(defaultDirectory)
                                                                 : QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        const bool save = buttonLabel == VAL_SAVE_BUTTON;
        QString filter = QString(save ? "Files (%1)" : "Update files (%1)").arg(QString::fromUtf8(fileTypeList));
        // The active window is the first choice as parent, so that the dialog opens over the one
        // in use; the panel with the lowest handle stands in when there is none.
        QWidget* parent = QApplication::activeWindow();
        if (!parent)
            parent = gPanels.empty() ? nullptr : gPanels.begin()->second.window.get();
        QFileDialog dialog(parent, QString::fromUtf8(title), folder, filter);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            if (defaultFileSpec && *defaultFileSpec)
                dialog.selectFile(QString::fromUtf8(defaultFileSpec));
        }
        if (buttonLabel == VAL_LOAD_BUTTON)
            dialog.setLabelText(QFileDialog::Accept, "Load");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            answer = dialog.selectedFiles().front().toStdString();
    }
    // A cancelled dialog, a queued cancellation and an empty path all end here, with pathName left
    // as it was.
    if (!answer || answer->empty())
        return VAL_NO_FILE_SELECTED;
    // The ending zero counts too: a path of 259 bytes needs a buffer of 260. A longer path is
    // refused whole rather than cut.
    if (answer->size() + 1 > pathNameSize)
        return UIE_PATH_TOO_LONG;
    std::memcpy(pathName, answer->c_str(), answer->size() + 1);
    // The file is looked up after the choice, for queued answers as well, so a name to save under
    // is told apart as new or already taken.
    if (buttonLabel == VAL_SAVE_BUTTON && !QFileInfo::exists(QString::fromStdString(*answer)))
        return VAL_NEW_FILE_SELECTED;
    return VAL_EXISTING_FILE_SELECTED;
}

namespace uiseam {

void AnswerNextFileSelection(const std::string& path)
{
    gFileAnswers.push_back(path);
}

void CancelNextFileSelection()
{
    gFileAnswers.push_back(std::nullopt);
}

void AnswerNextConfirm(bool yes)
{
    gConfirmAnswers.push_back(yes);
}

std::string LastFileSelectionFolder()
{
    return gsLastFileSelectionFolder;
}

void CloseMessagePopupsAtOnce(bool enabled)
{
    gbPopupsCloseAtOnce = enabled;
}

std::vector<Popup> TakeMessagePopups()
{
    std::vector<Popup> shown;
    // The swap empties the record while handing it over, so the next call returns just the pop-ups
    // that came afterwards.
    shown.swap(gPopupsShown);
    return shown;
}

}  // namespace uiseam
