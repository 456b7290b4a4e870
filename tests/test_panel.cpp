// The operator's panel through its real widgets: enabling rules, loading packages, the port,
// Find and Help.
#include "app/applogic.h"
#include "app/comport.h"
#include "app/startup.h"
#include "package/packagebuilder.h"
#include "package/updatelist.h"
#include "panel/MainPanelUI.h"
#include "panel/callbacks.h"
#include "panel/panelwindow.h"
#include "platform/rs232.h"
#include "platform/ui.h"
#include "process/mainpanel.h"
#include "sim/pseudoterminal.h"
#include "tests/support/panelwidgets.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QWidget>

#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The saved port file is compared byte for byte with this number, as 07 and three zeros, so a
// change here needs a change in OpenAndCloseThePort.
constexpr int kGaugePort = 7;

// One window serves the whole suite: SetUpTestSuite builds it once, and SetUp puts port, list,
// controls and log back before each test. Globals that SetUp leaves alone, such as giExitApp, a
// test must put back itself.
class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_GT(LoadMainPanel(), 0);
        DisplayPanel(ghPanel);
        MAINPANEL_CreateUpdateListTable();
        // Package writes its archives here, so the folder must be there before the first test.
        fs::create_directories(Packages());
    }
    void SetUp() override
    {
        // Closed through the button, so that the real port and the controls follow as well as
        // gePortState.
        if (gePortState == PORT_STATE_OPEN)
            Click("PANEL_OPEN_CLOSE");
        UPDATELIST_ClearListAndFreeMem();
        MAINPANEL_ResetControls();
        APPLOGIC_Init();
        APPLOGIC_Update(0);
        // Removed after the state machine has run, since entering a state can write a log line;
        // LoadingShowsTheItemsExactly compares the whole log.
        RemoveLog();
        fs::remove(TestDataFolder() + "/comportnum.dat");
    }
    static std::string Packages() { return TestDataHome() + "/packages"; }
    static std::string Package(const std::string& name, const std::vector<PackageRecord>& records)
    {
        std::string path = Packages() + "/" + name;
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(PACKAGE_WriteZip(path, records), 0);
        return path;
    }
    static void LoadThroughPanel(const std::string& path)
    {
        // The answer is laid down first because the click itself asks for the file. A failed
        // ASSERT in here leaves this helper only, and the calling test goes on.
        uiseam::AnswerNextFileSelection(path);
        ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
    }
    // Six records of six kinds. Their order is the order of the table's rows, and their number is
    // what the list must still hold after a cancelled selection.
    static std::vector<PackageRecord> EveryKind()
    {
        // The image is binary, so it goes into the record's string by range, which keeps zero
        // bytes that a C string would end at.
        std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("PROBE-NAME-1", 4);
        return {{UPDATE_ITEM_FIRMWARE, "v3.02", PACKAGE_HexFromImage(PACKAGE_FirmwareImage(1024, 417), 0x5000), {}},
                {UPDATE_ITEM_GAIN, "G1.4", PACKAGE_GainStream({PACKAGE_GainRecord(1, "P1")}), {}},
                {UPDATE_ITEM_VPATH, "V2", PACKAGE_VPathStream({PACKAGE_VPathRecord(1, "P1")}), {}},
                {UPDATE_ITEM_PROBE_CONFIG, "P7", std::string(pcf.begin(), pcf.end()), {}},
                {UPDATE_ITEM_LANGUAGE, "L-9", PACKAGE_LanguageFile(2, "DEU", "DE2", 300), {}},
                {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}};
    }
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

// Runs 2 port states by 2 list states by 6 state numbers, 24 rounds, without opening the port:
// gePortState is set by hand, and the controls must follow from it, the list and the state passed
// in.
TEST_F(Panel, ControlsFollowTheStateThePortAndTheList)
{
    PseudoTerminal gauge(kGaugePort, TestDataHome());
    const std::string package = Package("One.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}});
    const char* const controls[] = {"PANEL_LOAD_FILE",   "PANEL_ABORT",        "PANEL_START_UPDATE", "PANEL_RESET_NEXT",
                                    "PANEL_OPEN_CLOSE",  "PANEL_COM_PORT",     "PANEL_FIND",         "PANEL_PROGRESS_BAR",
                                    "PANEL_STATUS_TEXT", "PANEL_UPDATE_TABLE", "PANEL_HELP",         "PANEL_PORT_STATUS"};
    for (bool open : {false, true}) {
        for (bool loaded : {false, true}) {
            // The round with the port open and no package follows one with a package, so the list
            // is emptied first.
            UPDATELIST_ClearListAndFreeMem();
            if (loaded) {
                ASSERT_EQ(UPDATELIST_LoadUpdateFile(package.c_str()), 0);
            }
            gePortState = open ? PORT_STATE_OPEN : PORT_STATE_CLOSED;
            for (int s = 0; s <= 5; ++s) {
                MAINPANEL_UpdateCommandButtons(static_cast<AppState>(s));
                // A number above APP_STATE_ERROR is no known state: load, abort, start, reset,
                // open/close and the progress bar are then off, while the port number and Find
                // follow the port alone.
                const bool known = s <= APP_STATE_ERROR;
                // Same order as controls, matched by index: an entry added to one needs its
                // partner at the same place in the other.
                const std::vector<bool> expected = {
                    s == APP_STATE_NO_FILE || s == APP_STATE_READY,
                    s == APP_STATE_FIRMWARE,
                    s == APP_STATE_READY && loaded && open,
                    s == APP_STATE_DONE || s == APP_STATE_ERROR,
                    known && s != APP_STATE_FIRMWARE,
                    !open,
                    !open,
                    known && s != APP_STATE_NO_FILE && open,
                    true,  // the status box is read-only, never dimmed
                    true,
                    true,
                    true,
                };
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(PanelControl(controls[i])->isEnabled(), expected[i])
                        << controls[i] << " state " << s << (open ? " open" : " closed") << (loaded ? " loaded" : " empty");
                // Lit for the two end states whatever the port and the list; unlit it must be
                // grey, not the colour of an earlier result.
                EXPECT_EQ(LedLit(), s == APP_STATE_DONE || s == APP_STATE_ERROR) << s;
                if (!LedLit()) {
                    EXPECT_TRUE(LedStyle().contains("#c0c0c0")) << s;
                }
            }
        }
    }
    // Set by hand above, so set back by hand: an open state left here would make the next SetUp
    // press the button on a port that was not opened.
    gePortState = PORT_STATE_CLOSED;
}

TEST_F(Panel, LoadingShowsTheItemsExactly)
{
    LoadThroughPanel(Package("Every.zip", EveryKind()));
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_READY);
    // The firmware row joins the model number out of the image, 417, with the record's version;
    // the probe name and DE2 also come out of the contents.
    EXPECT_EQ(TableRows(), (Rows {{"Firmware", "C417 v3.02", "Not Started"},
                                  {"Gain", "G1.4", "Not Started"},
                                  {"V-Path", "V2", "Not Started"},
                                  {"Probe Config PROBE-NAME-1", "P7", "Not Started"},
                                  {"Language=DE2", "L-9", "Not Started"},
                                  {"Delete All Probes", "D", "Not Started"}}));
    EXPECT_EQ(LogMessages(), (std::vector<std::string> {"LoadUpdateFile::Package Unsigned", "STATE::APP_STATE_READY"}));

    // A smaller package afterwards: exactly its rows, the READY entry run again.
    LoadThroughPanel(Package(
        "Small.zip", {{UPDATE_ITEM_DELETE_ALL_PROBES, "X1", {}, {}}, {UPDATE_ITEM_GAIN, "G9", PACKAGE_GainStream({}), {}}}));
    EXPECT_EQ(TableRows(), (Rows {{"Delete All Probes", "X1", "Not Started"}, {"Gain", "G9", "Not Started"}}));
    // The log is added to, not begun again, so the second load's two lines stand behind the
    // first's.
    EXPECT_EQ(LogMessages(), (std::vector<std::string> {"LoadUpdateFile::Package Unsigned", "STATE::APP_STATE_READY",
                                                        "LoadUpdateFile::Package Unsigned", "STATE::APP_STATE_READY"}));
}

TEST_F(Panel, AFullProbeNameIsShownWhole)
{
    // 32 characters behind the 13 of "Probe Config " give a cell of 45, and none may be cut.
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage(std::string(32, 'Q'), 1);
    LoadThroughPanel(Package("Name.zip", {{UPDATE_ITEM_PROBE_CONFIG, "P", std::string(pcf.begin(), pcf.end()), {}}}));
    EXPECT_EQ(TableRows(), (Rows {{"Probe Config " + std::string(32, 'Q'), "P", "Not Started"}}));
}

TEST_F(Panel, FailedLoadOrCancelInReadyGoesBackToNoFile)
{
    const std::string good = Package("Good.zip", EveryKind());
    const std::string bad = Packages() + "/Bad.zip";
    WriteWholeFile(bad, "not an archive");

    LoadThroughPanel(good);
    // This load starts from READY with six items listed, so it also shows that a failure takes the
    // old rows away.
    LoadThroughPanel(bad);
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_NO_FILE);
    EXPECT_EQ(
        StatusBoxText(),
        "Could not extract ZIP file!\nThe package cannot be read: not a readable ZIP archive\n");  // the return to NO_FILE keeps why
    EXPECT_TRUE(TableRows().empty());

    // In NO_FILE the same failure leaves its text in view.
    LoadThroughPanel(bad);
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_NO_FILE);
    EXPECT_EQ(StatusBoxText(), "Could not extract ZIP file!\nThe package cannot be read: not a readable ZIP archive\n");

    LoadThroughPanel(good);
    ASSERT_EQ(APPLOGIC_GetState(), APP_STATE_READY);
    uiseam::CancelNextFileSelection();
    ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_NO_FILE);
    EXPECT_EQ(UPDATELIST_GetNumItems(), 6);  // cancelling leaves the list as it was

    uiseam::CancelNextFileSelection();
    // Called without the button to see its result: a cancelled selection gives 1.
    EXPECT_EQ(MAINPANEL_LoadUpdateFile(), 1);
}

TEST_F(Panel, OpenAndCloseThePort)
{
    PseudoTerminal gauge(kGaugePort, TestDataHome());
    // Loaded first, because Start Update needs a package as well as the open port.
    LoadThroughPanel(Package("Every.zip", EveryKind()));
    SetComPortValue(kGaugePort);
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    EXPECT_EQ(gePortState, PORT_STATE_OPEN);
    EXPECT_EQ(PortStatusText(), "Port Opened");
    EXPECT_EQ(PanelButton("PANEL_OPEN_CLOSE")->text().toStdString(), "&Close");
    // The text carries the mnemonic's ampersand, which the accessible name must not.
    EXPECT_EQ(PanelButton("PANEL_OPEN_CLOSE")->accessibleName().toStdString(), "Close");
    // The number is saved as four bytes, low byte first; the length 4 is given because the literal
    // would otherwise end at its first zero.
    EXPECT_EQ(ReadWholeFile(TestDataFolder() + "/comportnum.dat"), std::string("\x07\x00\x00\x00", 4));
    EXPECT_TRUE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    EXPECT_FALSE(PanelControl("PANEL_COM_PORT")->isEnabled());
    EXPECT_FALSE(PanelControl("PANEL_FIND")->isEnabled());
    EXPECT_EQ(GetInQLen(kGaugePort), 0);  // really open

    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    EXPECT_EQ(gePortState, PORT_STATE_CLOSED);
    EXPECT_EQ(PortStatusText(), "Port Closed");
    EXPECT_EQ(PanelButton("PANEL_OPEN_CLOSE")->text().toStdString(), "&Open");
    EXPECT_EQ(ReadWholeFile(TestDataFolder() + "/comportnum.dat"), std::string("\x07\x00\x00\x00", 4));
    EXPECT_FALSE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    // Asks the port layer itself, so a close that changed gePortState and the texts alone would be
    // seen.
    EXPECT_EQ(GetInQLen(kGaugePort), RS_PORT_NOT_OPEN);
    EXPECT_EQ(APPLOGIC_GetState(), APP_STATE_READY);
}

TEST_F(Panel, AFailedOpenChangesNothing)
{
    // A known 3 in the file shows whether the failed open of 42 saved its number.
    WriteWholeFile(TestDataFolder() + "/comportnum.dat", std::string("\x03\x00\x00\x00", 4));
    LoadThroughPanel(Package("Every.zip", EveryKind()));
    SetComPortValue(42);
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    EXPECT_EQ(gePortState, PORT_STATE_CLOSED);
    EXPECT_EQ(PortStatusText(), GetRS232ErrorString(RS_DEVICE_NOT_FOUND));
    // The whole message stands in the status box too, where a long one can be read.
    EXPECT_NE(StatusBoxText().find(std::string("COM42 : ") + GetRS232ErrorString(RS_DEVICE_NOT_FOUND) + "\n"), std::string::npos)
        << StatusBoxText();
    EXPECT_EQ(PanelButton("PANEL_OPEN_CLOSE")->text().toStdString(), "&Open");
    EXPECT_FALSE(PanelControl("PANEL_START_UPDATE")->isEnabled());
    EXPECT_EQ(ReadWholeFile(TestDataFolder() + "/comportnum.dat"), std::string("\x03\x00\x00\x00", 4));
    std::vector<std::string> log = LogMessages();
    ASSERT_FALSE(log.empty());
    // The log line carries the number -4 and then the same text the port field shows.
    EXPECT_EQ(log.back(), std::string("OpenComPort=-4 ") + GetRS232ErrorString(RS_DEVICE_NOT_FOUND));
}

TEST_F(Panel, FindWithoutAnAdapterKeepsTheNumber)
{
    // 12 is set by hand, so reading it back afterwards shows that an unsuccessful Find leaves the
    // field alone.
    SetComPortValue(12);
    ASSERT_TRUE(Click("PANEL_FIND"));
    EXPECT_EQ(PortStatusText(), "No COM Ports Found!");
    EXPECT_EQ(ComPortValue(), 12);
}

// Without an adapter, Find finds the port --list-ports lists: a ports/COMn link (a simulated gauge).
TEST_F(Panel, FindFindsAPortsLink)
{
    // The line is kept alive for the whole test, since Find looks for its link at the click.
    PseudoTerminal line(23, TestDataHome());
    SetComPortValue(12);
    ASSERT_TRUE(Click("PANEL_FIND"));
    EXPECT_EQ(PortStatusText(), "Found COM Port 23");
    EXPECT_EQ(ComPortValue(), 23);
}

TEST_F(Panel, HelpShowsTheHelpText)
{
    // Empties the list of popups, so that the count of 1 below is the Help click's own.
    uiseam::TakeMessagePopups();
    ASSERT_TRUE(Click("PANEL_HELP"));
    std::vector<uiseam::Popup> shown = uiseam::TakeMessagePopups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, APP_TITLE);
    // The operator's instructions word for word, then one closing line with the support contact.
    // On this platform the two sentences about the driver speak of this platform.
    const std::string instructions =
        "Connect the gauge to the computer. Its adapter needs no driver of its own; your user must be\nallowed to use "
        "the device (a member of its group, 'dialout' on Debian).\n\nClick [Find] to get the COM "
        "Port number, or you can manually set one.\nClick [Open] to open the COM Port.\n\nTo update a gauge;\n\n  1. "
        "Make sure the gauge is turned OFF\n  2. Click [Load Update File] to load the update ZIP file\n  3. Click "
        "[Start Update] then Press the gauge's ON button\n  4. The update process will begin (the gauge's display will "
        "be blank)\n  5. When the update is successfull a Green box is displayed\n  6. Should the update fail a Red box "
        "is displayed\n  7. Click [Reset (Next Gauge)] to Retry from step number 1\n\nTo update another gauge;\n\n  8. "
        "Click [Close] to close the COM Port\n  9. Connect the next gauge\n 10. "
        "Click [Open] to open the COM Port.\n 11. Repeat from step number 1.\n\nYou must use the correct update file for "
        "the gauge model otherwise the gauge will\nnot function and you will have to re-load the correct update "
        "file.\n\nYou can interrupt the update process at any time without causing damage to the gauge,\nhowever you "
        "will have to repeat the update process if interrupted.\n\nThere should only be one gauge connected to the "
        "computer at a time.\n\n";
    const std::string& message = shown[0].message;
    // The last check needs this too: with nothing after the instructions, closing.size() - 1 would
    // wrap to npos, which is also what find returns, and a missing contact line would pass.
    ASSERT_GT(message.size(), instructions.size());
    EXPECT_EQ(message.substr(0, instructions.size()), instructions);
    const std::string closing = message.substr(instructions.size());
    // The first line feed is the last character, so closing is a single whole line.
    EXPECT_EQ(closing.find('\n'), closing.size() - 1) << closing;
}

TEST_F(Panel, EveryControlHasAnAccessibleName)
{
    // The port is closed after SetUp, so the open/close button is expected as Open; the light is
    // plain Result while no outcome is shown.
    const std::pair<const char*, const char*> names[] = {{"PANEL_COM_PORT", "COM Port"},
                                                         {"PANEL_PORT_STATUS", "Port Status"},
                                                         {"PANEL_STATUS_TEXT", "Status"},
                                                         {"PANEL_PROGRESS_BAR", "Progress"},
                                                         {"PANEL_RESULT_LED", "Result"},
                                                         {"PANEL_UPDATE_TABLE", "Update List"},
                                                         {"PANEL_FIND", "Find"},
                                                         {"PANEL_HELP", "Help"},
                                                         {"PANEL_OPEN_CLOSE", "Open"},
                                                         {"PANEL_ABORT", "Abort"},
                                                         {"PANEL_RESET_NEXT", "Reset (Next Gauge)"},
                                                         {"PANEL_START_UPDATE", "Start Update"},
                                                         {"PANEL_LOAD_FILE", "Load Update File"}};
    for (auto [control, name] : names)
        EXPECT_EQ(PanelControl(control)->accessibleName().toStdString(), name) << control;
}

TEST_F(Panel, CallbacksReturnZeroAndIgnoreOtherEvents)
{
    for (int event : {EVENT_GOT_FOCUS, EVENT_LOST_FOCUS, 2, 3}) {
        EXPECT_EQ(panelCB(ghPanel, event, nullptr, 0, 0), 0);
        EXPECT_EQ(cbButtons(ghPanel, PANEL_START_UPDATE, event, nullptr, 0, 0), 0);
    }
    // Checked between the two groups: focus and unknown events must not ask the program to end,
    // the close event must.
    EXPECT_EQ(giExitApp, 0);
    // A commit from a control number that belongs to no button still gives 0.
    EXPECT_EQ(cbButtons(ghPanel, 99, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(panelCB(ghPanel, EVENT_CLOSE, nullptr, 0, 0), 0);
    EXPECT_EQ(giExitApp, 1);
    // SetUp does not clear this flag, so a 1 left here would reach the later tests.
    giExitApp = 0;
}

// The keyboard: a mnemonic on every button, none twice; F1 is Help; the list is one Tab stop; the
// focus goes to the next step (Start Update once a package is loaded and the port open).
TEST_F(Panel, TheKeyboardReachesEveryStep)
{
    std::vector<QChar> letters;
    // The letter behind '&' is taken in lower case, since a mnemonic makes no difference of case.
    // With the port closed the open/close button counts as &Open.
    for (QPushButton* button : PanelWindow()->findChildren<QPushButton*>()) {
        const QString text = button->text();
        const qsizetype at = text.indexOf('&');
        ASSERT_GE(at, 0) << button->objectName().toStdString() << " has no mnemonic";
        letters.push_back(text.at(at + 1).toLower());
    }
    std::sort(letters.begin(), letters.end());
    // After sorting, equal letters stand side by side, so adjacent_find sees any pair.
    EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end()) << "two buttons share a mnemonic";
    // With key navigation on, Tab would walk through the cells instead of leaving the table.
    EXPECT_FALSE(qobject_cast<QTableWidget*>(PanelControl("PANEL_UPDATE_TABLE"))->tabKeyNavigation());

    QShortcut* help = nullptr;
    for (QShortcut* shortcut : PanelWindow()->findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(QKeySequence::HelpContents))
            help = shortcut;
    ASSERT_NE(help, nullptr);
    uiseam::TakeMessagePopups();
    // Emitting the signal skips the key press, which would need the window to have the keyboard
    // focus.
    emit help->activated();
    EXPECT_EQ(uiseam::TakeMessagePopups().size(), 1u);

    PseudoTerminal gauge(kGaugePort, TestDataHome());
    SetComPortValue(kGaugePort);
    ASSERT_TRUE(Click("PANEL_OPEN_CLOSE"));
    LoadThroughPanel(Package("Every.zip", EveryKind()));
    // The port is opened before the load, so the load is what makes Start Update possible and
    // moves the focus there. The window's own focusWidget answers even when the window is not the
    // active one.
    EXPECT_EQ(PanelWindow()->focusWidget(), PanelControl("PANEL_START_UPDATE"));
}

// After a load no row looks selected, and the component column shows its longest text whole.
TEST_F(Panel, TheListShowsItsTextsWholeAndUnselected)
{
    std::vector<uint8_t> pcf = PACKAGE_ProbeConfigImage("SAMPLE-PROBE", 3);
    LoadThroughPanel(Package("Names.zip", {{UPDATE_ITEM_PROBE_CONFIG, "P", std::string(pcf.begin(), pcf.end()), {}},
                                           {UPDATE_ITEM_DELETE_ALL_PROBES, "D", {}, {}}}));
    auto* table = qobject_cast<QTableWidget*>(PanelControl("PANEL_UPDATE_TABLE"));
    EXPECT_TRUE(table->selectedItems().isEmpty());
    // Without wrapping, a text wider than its cell is cut, so the column width checked next is
    // what keeps it whole.
    EXPECT_FALSE(table->wordWrap());
    for (const char* text : {"Probe Config SAMPLE-PROBE", "Delete All Probes"})
        EXPECT_GE(table->columnWidth(0), table->fontMetrics().horizontalAdvance(text)) << text;
}

// The file selection opens where the last package came from.
TEST_F(Panel, TheFileSelectionRemembersItsFolder)
{
    // SetUp does not remove this file, and loads by earlier tests may have written it.
    fs::remove(TestDataFolder() + "/packagefolder.txt");
    uiseam::CancelNextFileSelection();
    ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
    EXPECT_EQ(uiseam::LastFileSelectionFolder(), "");  // nothing remembered: the home folder
    LoadThroughPanel(Package("Every.zip", EveryKind()));
    // The selection is opened once more and cancelled just to read which folder it was given.
    uiseam::CancelNextFileSelection();
    ASSERT_TRUE(Click("PANEL_LOAD_FILE"));
    EXPECT_EQ(uiseam::LastFileSelectionFolder(), Packages());
}

// A message longer than its field is there whole, from its start and in the tooltip.
TEST_F(Panel, ALongPortMessageIsShownWhole)
{
    const std::string message = "Port /dev/ttyUSB0 is in use by " + std::string(200, 'x') + ": close it there first.";
    SetCtrlVal(ghPanel, PANEL_PORT_STATUS, message.c_str());
    auto* field = qobject_cast<QLineEdit*>(PanelControl("PANEL_PORT_STATUS"));
    EXPECT_EQ(field->toolTip().toStdString(), message);
    // QLineEdit puts the cursor at the end of a new text and scrolls there; at 0 the field shows
    // the beginning.
    EXPECT_EQ(field->cursorPosition(), 0);
}

TEST_F(Panel, TheDesktopKnowsTheProgram)
{
    // Desktops match a window to its .desktop file, and so to its name and icon, by this name.
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), "tarvik-updater");
}

namespace {

// WCAG's relative luminance of a colour and the contrast ratio of two.
double Luminance(const QColor& color)
{
    // Turns an sRGB component, 0 to 1, into linear light: a straight line near black, a power
    // above it.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    // The lighter one goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, black and white 1.05 / 0.05 = 21.
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text of a widget as it is drawn now (enabled or dimmed) against its ground.
double TextContrast(QWidget* widget, QPalette::ColorRole text, QPalette::ColorRole ground)
{
    // An enabled widget is read from the Active group whether or not its window is the active one.
    const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
    return Contrast(widget->palette().color(group, text), widget->palette().color(group, ground));
}

// The contrast of a text as drawn, read off the widget's pixels in area: the area's most common
// colour is its ground, and the text's core reaches its full colour.
double DrawnContrast(QWidget* widget, const QRect& area)
{
    // grab draws the widget as it is now into an image, so style sheets and custom drawing count,
    // which the palette alone does not show.
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QColor ground(
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first);
    // 1 is the lowest contrast there is: an area of one colour, with no text drawn, returns it and
    // misses the 4.5 asked for. Blended pixels at the letters' edges lie between text and ground,
    // so the maximum passes over them.
    double most = 1;
    for (const auto& [pixel, count] : counts)
        most = std::max(most, Contrast(QColor(pixel), ground));
    return most;
}

}  // namespace

// The run's end said on the progress bar after the port has gone (the bar dimmed) is as legible as
// any text: over the bar's filled part and over its empty part.
TEST_F(Panel, TheCauseLineOnADimmedBarIsLegible)
{
    auto* bar = static_cast<QProgressBar*>(PanelControl("PANEL_PROGRESS_BAR"));
    gePortState = PORT_STATE_CLOSED;
    // The bar is dimmed whenever the port is closed, so ERROR with a closed port gives the case
    // wanted; the ASSERT keeps the test from measuring an enabled bar.
    MAINPANEL_UpdateCommandButtons(APP_STATE_ERROR);
    ASSERT_FALSE(bar->isEnabled());
    for (const int percent : {0, 50, 100}) {
        MAINPANEL_ProgressBarSetMax(100);
        MAINPANEL_ProgressBarUpdate(percent);
        MAINPANEL_ShowPhase("Failed: the gauge went away (cable or power)");
        // Three pixels are left out on each side, so that the bar's frame does not count as text
        // or ground.
        const QRect inside = bar->rect().adjusted(3, 3, -3, -3);
        // The pixel column where the filled part ends: with 400 pixels and 50 % it lies 200 from
        // the left. The two parts are measured apart because each has its own ground colour; at 0
        // and 100 % one of them is missing and skipped.
        const int middle = inside.left() + inside.width() * percent / 100;
        if (percent > 0) {
            EXPECT_GE(
                DrawnContrast(bar, QRect(inside.left(), inside.top(), std::max(1, middle - inside.left()), inside.height())), 4.5)
                << "over the filled part at " << percent << " %";
        }
        if (percent < 100) {
            EXPECT_GE(DrawnContrast(bar, QRect(middle, inside.top(), inside.right() - middle, inside.height())), 4.5)
                << "over the empty part at " << percent << " %";
        }
    }
    // The window is shared, so the phase and the value are taken off the bar again.
    MAINPANEL_ShowPhase("");
    MAINPANEL_ProgressBarUpdate(0);
}

// The result light grows with the window, and its word with it.
TEST_F(Panel, TheResultLightGrowsWithTheWindow)
{
    QWidget* led = PanelControl("PANEL_RESULT_LED");
    QWidget* window = led->window();
    MAINPANEL_ShowResult(RUN_SHOWN_FAILED);
    std::vector<std::pair<int, int>> seen;  // height, word's pixels
    for (const QSize size : {QSize(900, 600), QSize(1400, 1000), QSize(1920, 1200)}) {
        window->resize(size);
        // The resize reaches the layout and the light through events, and handling one can post
        // another, so a few rounds are run before measuring.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QFont font = led->font();
        seen.emplace_back(led->height(), font.pixelSize());
        EXPECT_LE(QFontMetrics(font).horizontalAdvance("FAIL"), led->width()) << size.width();
        // pixelSize is -1 for a font set in points, so this also requires a size in pixels.
        EXPECT_GE(font.pixelSize(), 24) << size.width();
    }
    EXPECT_LT(seen[0].first, seen[1].first);
    EXPECT_LT(seen[1].first, seen[2].first);
    // The height must grow at both steps, the word just from the smallest window to the largest.
    EXPECT_LT(seen[0].second, seen[2].second);
    MAINPANEL_ShowResult(RUN_SHOWN_NONE);
}

// Before a package is loaded (the port closed) the status box's texts, a failed load's among them,
// and the dimmed controls' texts stand at 4.5:1 or more against their ground.
TEST_F(Panel, EveryTextIsReadableInEveryState)
{
    gePortState = PORT_STATE_CLOSED;
    // This state with the port closed dims the three controls listed below, which the ASSERT
    // confirms before their disabled colours are read.
    MAINPANEL_UpdateCommandButtons(APP_STATE_NO_FILE);
    QWidget* status = PanelControl("PANEL_STATUS_TEXT");
    EXPECT_TRUE(status->isEnabled());
    // 4.5:1 is WCAG's AA minimum for text of normal size.
    EXPECT_GE(TextContrast(status, QPalette::Text, QPalette::Base), 4.5);
    for (const char* dimmed : {"PANEL_START_UPDATE", "PANEL_ABORT", "PANEL_PROGRESS_BAR"}) {
        ASSERT_FALSE(PanelControl(dimmed)->isEnabled()) << dimmed;
        // Both pairs of roles are checked on each control, as a button and a progress bar need not
        // draw their text with the same one.
        EXPECT_GE(TextContrast(PanelControl(dimmed), QPalette::ButtonText, QPalette::Button), 4.5) << dimmed;
        EXPECT_GE(TextContrast(PanelControl(dimmed), QPalette::WindowText, QPalette::Window), 4.5) << dimmed;
    }
    // The port number is dimmed the other way round, while the port is open, so it needs the
    // opposite state.
    gePortState = PORT_STATE_OPEN;
    MAINPANEL_UpdateCommandButtons(APP_STATE_READY);
    QWidget* port = PanelControl("PANEL_COM_PORT");
    ASSERT_FALSE(port->isEnabled());
    EXPECT_GE(TextContrast(port, QPalette::Text, QPalette::Base), 4.5);
    gePortState = PORT_STATE_CLOSED;
}

// The result's word and the phase line reach assistive technology.
TEST_F(Panel, TheResultAndThePhaseAreSaidToAScreenReader)
{
    MAINPANEL_ShowResult(RUN_SHOWN_PASSED);
    EXPECT_EQ(PanelControl("PANEL_RESULT_LED")->accessibleName(), "Result: PASS");
    MAINPANEL_ShowResult(RUN_SHOWN_FAILED);
    EXPECT_EQ(PanelControl("PANEL_RESULT_LED")->accessibleName(), "Result: FAIL");
    // Without a result the name falls back to the bare one that EveryControlHasAnAccessibleName
    // expects, so this also leaves the light as that test needs it.
    MAINPANEL_ShowResult(RUN_SHOWN_NONE);
    EXPECT_EQ(PanelControl("PANEL_RESULT_LED")->accessibleName(), "Result");
    MAINPANEL_ShowPhase("Switch the gauge on now");
    // The phase goes into the description, which leaves the bar's name free to stay Progress.
    EXPECT_EQ(PanelControl("PANEL_PROGRESS_BAR")->accessibleDescription(), "Switch the gauge on now");
    MAINPANEL_ShowPhase("");
}
