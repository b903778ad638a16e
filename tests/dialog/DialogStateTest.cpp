// The poll state machine: every transition driven through the fake routes.
#include "DialogFixture.h"

#include <QThread>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using Arrange = std::function<void(DialogFixture&)>;

// One row of the first-tick table. arrange sets up the fakes and the dialog; the other fields are
// the state, text, colour and route expected after exactly one Tick.
struct Transition {
    const char* name;
    Arrange arrange;  // the world before the tick (and the dialog's state)
    std::uint8_t state;
    std::string text;
    COLORREF color;
    bool usbRoute;
};

class TransitionTest : public DialogFixture, public ::testing::WithParamInterface<Transition> {
public:
    // Inside the class, the name Arrange means this member function, so the parameter type needs
    // ::Arrange to reach the alias.
    void Arrange(const ::Arrange& a) { a(*this); }
};

// Puts the dialog into state s on the ROM-monitor route with the printer present.
void ConnectedRom(DialogFixture& f)
{
    // Only the fakes change here; the dialog's state comes from the tick that follows.
    f.PlugRomPrinter();
}

const Transition kTransitions[] = {
    {"NothingPresent", [](DialogFixture&) {}, NoPrinter, texts::NoPrinterFound(), kRed, false},
    {"RomPortNoFile", ConnectedRom, AwaitingFile, texts::ChooseFile(), kBlue, false},
    {"RomPortWithFile",
     [](DialogFixture& f) {
         f.PlugRomPrinter();
         f.LoadBlock();
     },
     AwaitingConfirm, texts::Confirm(), kBlue, false},
    {"RomPortWithFileArmed",
     [](DialogFixture& f) {
         f.PlugRomPrinter();
         f.LoadBlock();
         // An armed update with a chip and a file goes straight to Updating on the first tick. Its
         // worker then fails on the empty applet files, and TearDown waits for it.
         f.dialog.m_autoUpdate = true;
     },
     Updating, texts::Progress(), kBlue, false},
    {"RomPortUnknownChip", [](DialogFixture& f) { f.PlugRomPrinter(0x12345678); }, DeviceError, texts::WrongDevice(),
     kRed, false},
    {"RomPortReadError",
     [](DialogFixture& f) {
         f.PlugRomPrinter();
         // A read failure while the chip is being identified shows the same red text as an unknown
         // chip.
         f.server->readError = 2;
     },
     DeviceError, texts::WrongDevice(), kRed, false},
    {"RomPortDoesNotOpen",
     [](DialogFixture& f) {
         f.PlugRomPrinter();
         // The port is still listed, but nothing opens it.
         f.server->openable.clear();
     },
     DeviceError, texts::WrongDevice(), kRed, false},
    {"UsbUpdatableNoFile", [](DialogFixture& f) { f.PlugUsbDevice(); }, AwaitingFile, texts::ChooseFile(), kBlue, true},
    {"UsbUpdatableHandedOver",
     [](DialogFixture& f) {
         f.PlugUsbDevice();
         f.LoadBlock();
         // The USB route needs the block handed over in m_usbFirmware. A block that is only loaded
         // (next row) still leaves the dialog waiting for a file.
         f.dialog.m_usbFirmware = f.dialog.m_samba.Firmware();
         f.dialog.m_usbFirmwareLength = 16;
     },
     AwaitingConfirm, texts::Confirm(), kBlue, true},
    {"UsbLoadedButNotHandedOver",
     [](DialogFixture& f) {
         f.PlugUsbDevice();
         f.LoadBlock();
     },
     AwaitingFile, texts::ChooseFile(), kBlue, true},
    {"UsbNotUpdatableKind", [](DialogFixture& f) { f.PlugUsbDevice("vid_03eb&pid_6006"); }, NoPrinter,
     texts::NoPrinterFound(), kRed, false},
    {"RomPortWinsOverUsb",
     [](DialogFixture& f) {
         f.PlugRomPrinter();
         // With both present, the ROM-monitor route is taken (usbRoute stays false).
         f.PlugUsbDevice();
     },
     AwaitingFile, texts::ChooseFile(), kBlue, false},
};

TEST_P(TransitionTest, FirstTickFromStart)
{
    // Before any tick the status shows the searching text in red.
    EXPECT_EQ(status().GetText(), texts::Searching());
    EXPECT_EQ(status().GetTrackTextColor(), kRed);
    Arrange(GetParam().arrange);
    Tick();
    ExpectStatus(GetParam().state, GetParam().text, GetParam().color);
    EXPECT_EQ(dialog.m_usbRoute, GetParam().usbRoute);
}

INSTANTIATE_TEST_SUITE_P(Dialog, TransitionTest, ::testing::ValuesIn(kTransitions),
                         NameOf());

// A single tick opens the port, identifies the chip and lands in AwaitingFile. No connecting state
// is left behind, and the port is opened only once.
TEST_F(DialogFixture, ConnectingIsReplacedWithinTheTick)
{
    PlugRomPrinter();
    Tick();
    EXPECT_EQ(int(dialog.m_state), int(AwaitingFile));
    EXPECT_EQ(status().GetTextMode(), TextOnly);
    EXPECT_EQ(server->opens.load(), 1);
}

// With an unknown chip the dialog keeps handle 7 open across ticks. Unplugging the printer closes
// exactly that handle and resets the handle to 0.
TEST_F(DialogFixture, UnknownChipKeepsThePortOpenUntilItDisappears)
{
    PlugRomPrinter(0x11111111);
    Tick();
    Tick();
    EXPECT_EQ(int(dialog.m_state), int(DeviceError));
    EXPECT_EQ(server->opens.load(), 1) << "nothing is retried while the port stays";
    EXPECT_EQ(dialog.m_samba.PortHandle(), 7);
    UnplugRomPrinter();
    Tick();
    ExpectStatus(NoPrinter, texts::NoPrinterFound(), kRed);
    EXPECT_EQ(server->closedHandles, std::vector<std::int32_t>{7});
    EXPECT_EQ(dialog.m_samba.PortHandle(), 0);
}

// After the printer disappears, its next appearance opens the port again, which makes two opens in
// total.
TEST_F(DialogFixture, ReplugAfterDisappearanceConnectsAgain)
{
    PlugRomPrinter();
    Tick();
    UnplugRomPrinter();
    Tick();
    PlugRomPrinter();
    Tick();
    ExpectStatus(AwaitingFile, texts::ChooseFile(), kBlue);
    EXPECT_EQ(server->opens.load(), 2);
}

// While the USB route is active the scan counter does not move, even with a ROM printer plugged
// in. The tick that notices the device is gone shows NoPrinter and drops the route; only the tick
// after that finds the ROM printer.
TEST_F(DialogFixture, UsbRouteIgnoresRomPrinterUntilDeviceGoes)
{
    PlugUsbDevice();
    Tick();
    ASSERT_TRUE(dialog.m_usbRoute);
    const int scans = server->scans.load();
    PlugRomPrinter();
    Tick();
    EXPECT_EQ(server->scans.load(), scans) << "no ROM-monitor scan while the USB route is active";
    EXPECT_EQ(int(dialog.m_state), int(AwaitingFile));
    UnplugUsbDevice();
    Tick();
    ExpectStatus(NoPrinter, texts::NoPrinterFound(), kRed);
    EXPECT_FALSE(dialog.m_usbRoute);
    Tick();
    ExpectStatus(AwaitingFile, texts::ChooseFile(), kBlue);
}

// Two ticks give two opens and one close, so each poll opens the device anew.
TEST_F(DialogFixture, UsbPollReopensTheDeviceOnEveryTick)
{
    PlugUsbDevice();
    Tick();
    Tick();
    EXPECT_EQ(usb->opened.size(), 2u);
    EXPECT_EQ(usb->closes, 1);
}

// The button is disabled by hand between the ticks; the confirm state must enable it again on
// every tick.
TEST_F(DialogFixture, UsbConfirmStateEnablesTheAutoButtonEveryTick)
{
    PlugUsbDevice();
    LoadBlock();
    dialog.m_usbFirmware = dialog.m_samba.Firmware();
    dialog.m_usbFirmwareLength = 16;
    Tick();
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    dialog.EnableDlgItem(IDC_AUTO_UPDATE, false);
    Tick();
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
}

// The tick that reads a ROM-monitor worker's outcome.
struct Outcome {
    const char* name;
    std::uint32_t workerState;
    std::uint32_t progress;
    std::uint8_t state;
    std::string text;
    COLORREF color;
    int pos;
    std::uint8_t mode;
};

class RomOutcomeTest : public DialogFixture, public ::testing::WithParamInterface<Outcome> {};

const Outcome kRomOutcomes[] = {
    {"StillRunning", 5, 42, Updating, texts::Progress(), kBlue, 42, TextWithPercent},
    {"Succeeded", 6, 100, Succeeded, texts::Success(), kRed, 0, TextOnly},
    {"Failed", 4, 37, DeviceError, texts::WrongDevice(), kRed, 37, TextOnly},
};

// The bar is set to 37 before the outcome is published. A still-running worker shows its published
// 42, a failure keeps 37, and success resets the bar to 0.
TEST_P(RomOutcomeTest, TickShowsIt)
{
    PlugRomPrinter();
    LoadBlock();
    Tick();
    ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
    // Stand in for the worker: no thread, the shared fields set as it would.
    PretendUpdating();
    status().SetPos(37);
    SambaUpdaterTestAccess::Publish(dialog.m_samba, GetParam().workerState, GetParam().progress);
    const int scans = server->scans.load();
    Tick();
    ExpectStatus(GetParam().state, GetParam().text, GetParam().color);
    EXPECT_EQ(status().GetPos(), GetParam().pos);
    EXPECT_EQ(status().GetTextMode(), GetParam().mode);
    // While running the tick ends after the progress; after the end it polls again.
    EXPECT_EQ(server->scans.load(), scans + (GetParam().state == Updating ? 0 : 1));
    EXPECT_EQ(dialog.IsDlgItemEnabled(IDC_CHOOSE_FILE), GetParam().state != Updating)
        << "no file may be chosen while the worker reads the block";
    // Publishing a non-Updating state lets TearDown's WaitForWorker tick out instead of waiting on
    // a thread that never existed.
    SambaUpdaterTestAccess::Publish(dialog.m_samba, DeviceError, 0);  // no real worker to wait for
}

INSTANTIATE_TEST_SUITE_P(Dialog, RomOutcomeTest, ::testing::ValuesIn(kRomOutcomes),
                         NameOf());

// The success text stays across ticks as long as the port stays listed; it changes only when the
// printer goes.
TEST_F(DialogFixture, RomOutcomeHoldsWhilePrinterStaysConnected)
{
    PlugRomPrinter();
    LoadBlock();
    Tick();
    PretendUpdating();
    SambaUpdaterTestAccess::Publish(dialog.m_samba, Succeeded, 0);
    Tick();
    Tick();
    ExpectStatus(Succeeded, texts::Success(), kRed);
    UnplugRomPrinter();
    Tick();
    ExpectStatus(NoPrinter, texts::NoPrinterFound(), kRed);
}

struct UsbOutcome {
    const char* name;
    bool workerEnded;
    std::uint8_t progress;
    std::uint8_t state;
    std::string text;
    COLORREF color;
};

class UsbOutcomeTest : public DialogFixture, public ::testing::WithParamInterface<UsbOutcome> {};

// Progress reaching 100 is not enough by itself: only a worker that has ended counts. Ending at
// 100 means success; ending below 100 means failure.
const UsbOutcome kUsbOutcomes[] = {
    {"Running", false, 64, Updating, texts::Progress(), kBlue},
    {"AllSentButWorkerNotYetEnded", false, 100, Updating, texts::Progress(), kBlue},
    {"EndedAt100", true, 100, Succeeded, texts::Success(), kRed},
    {"EndedBelow100", true, 40, DeviceError, texts::WrongDevice(), kRed},
};

TEST_P(UsbOutcomeTest, TickShowsItAndHoldsWhileDevicePresent)
{
    PlugUsbDevice();
    LoadBlock();
    dialog.m_usbFirmware = dialog.m_samba.Firmware();
    dialog.m_usbFirmwareLength = 16;
    Tick();
    PretendUpdating();
    // Rows whose worker has not ended mark the transfer as running, so the tick reads it as in
    // progress.
    if (!GetParam().workerEnded)
        dialog.m_usb.MarkTransferRunning();
    dialog.m_usb.m_progress = GetParam().progress;
    const std::size_t opens = usb->opened.size();
    Tick();
    ExpectStatus(GetParam().state, GetParam().text, GetParam().color);
    if (GetParam().state == Updating) {
        // No open happens while the transfer runs, because the device belongs to the worker.
        EXPECT_EQ(usb->opened.size(), opens) << "the device is the worker's while it runs";
        EXPECT_EQ(status().GetPos(), GetParam().progress);
        dialog.m_usb.MarkTransferEnded();  // let the fixture end cleanly
        return;
    }
    // After success the button is enabled for another update; after a failure it stays disabled.
    EXPECT_EQ(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE), GetParam().state == Succeeded);
    Tick();
    ExpectStatus(GetParam().state, GetParam().text, GetParam().color);
    UnplugUsbDevice();
    Tick();
    ExpectStatus(NoPrinter, texts::NoPrinterFound(), kRed);
}

INSTANTIATE_TEST_SUITE_P(Dialog, UsbOutcomeTest, ::testing::ValuesIn(kUsbOutcomes),
                         NameOf());

// The button in confirm starts a real worker. The state switches to Updating with a percentage,
// the blue colour stays, and both buttons are disabled until the worker ends.
TEST_F(DialogFixture, AutoButtonInConfirmStartsTheRomWorker)
{
    PlugRomPrinter();
    LoadBlock();
    Tick();
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(Updating));
    EXPECT_EQ(status().GetTextMode(), TextWithPercent);
    EXPECT_EQ(status().GetText(), texts::Progress());
    EXPECT_EQ(status().GetTrackTextColor(), kBlue) << "the colour does not change during an update";
    EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_CHOOSE_FILE));
    // Empty applet files where it looks: the worker fails and hands the route back.
    WaitForWorker();
    ExpectStatus(DeviceError, texts::WrongDevice(), kRed);
    // Handle 7 was opened by the poll, but the worker closes it when it fails.
    EXPECT_EQ(server->closedHandles, std::vector<std::int32_t>{7}) << "the worker closed the port";
    EXPECT_EQ(dialog.m_samba.PortHandle(), 0);
    EXPECT_EQ(factory.creations.load(), 2) << "released by the worker, connected anew by the next poll";
    EXPECT_EQ(server->opens.load(), 1) << "no port is opened while the printer stays";
}

// A file that cannot start on the chip found is refused when the update
// starts, whether the button starts it or an armed update does: a box says so,
// nothing reaches the printer, and the dialog waits for another file.
TEST_F(DialogFixture, FileThatCannotStartIsRefusedWithABox)
{
    // The second pass inherits the printer plugged in by the first, which is why the armed branch
    // unplugs and ticks before arming.
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed before the printer came" : "started in confirm");
        // Unlike LoadBlock, no vector table is written, so the start check on the chosen chip
        // refuses the block.
        const std::string hex = ":020000040000FA\n:00000001FF\n";  // an Intel HEX file chosen as a .bin
        auto block = std::make_unique<std::uint8_t[]>(hex.size());
        std::memcpy(block.get(), hex.data(), hex.size());
        dialog.m_samba.SetFirmware(std::move(block), std::uint32_t(hex.size()));
        const std::size_t before = boxes.Calls().size();
        if (armed) {
            // Unplug, tick, then arm with the button while no printer is present. The refusal then
            // comes from the tick that finds the printer.
            UnplugRomPrinter();
            Tick();
            dialog.OnCmdMsg(IDC_AUTO_UPDATE);
            PlugRomPrinter();
            Tick();
        } else {
            PlugRomPrinter();
            Tick();
            ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
            dialog.OnCmdMsg(IDC_AUTO_UPDATE);
        }
        ExpectStatus(AwaitingFile, texts::ChooseFile(), kBlue);
        ASSERT_EQ(boxes.Calls().size(), before + 1);
        EXPECT_EQ(boxes.Calls().back().text, texts::NotFirmwareForPrinter());
        EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE)) << "another file first";
        EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_CHOOSE_FILE));
        EXPECT_NE(dialog.m_samba.PortHandle(), 0) << "the port stays open, no worker took it";
        Tick();
        // A second tick with the same file shows no second box and starts no second attempt.
        EXPECT_EQ(int(dialog.m_state), int(AwaitingFile)) << "not retried on the next tick";
        EXPECT_EQ(boxes.Calls().size(), before + 1);
    }
}

// Applets missing where the program looks are this tool's fault, not the
// printer's: a box names the folder and the file, nothing is started, and the
// loaded file waits for another try, which works once the applets are back.
TEST_F(DialogFixture, MissingAppletsAreNamedInABoxAndNothingStarts)
{
    // The empty folder makes the very first applet lookup fail before any worker exists.
    TempFolder bare;
    dialog.m_samba.SetAppletDir(bare.Path());
    for (const bool armed : {false, true}) {
        SCOPED_TRACE(armed ? "armed before the printer came" : "started in confirm");
        LoadBlock();
        const std::size_t before = boxes.Calls().size();
        if (armed) {
            UnplugRomPrinter();
            Tick();
            dialog.OnCmdMsg(IDC_AUTO_UPDATE);
            PlugRomPrinter();
            Tick();
        } else {
            PlugRomPrinter();
            Tick();
            ASSERT_EQ(int(dialog.m_state), int(AwaitingConfirm));
            dialog.OnCmdMsg(IDC_AUTO_UPDATE);
        }
        ExpectStatus(AwaitingConfirm, texts::Confirm(), kBlue);
        ASSERT_EQ(boxes.Calls().size(), before + 1);
        // The box names the first applet file looked up for the fixture's default chip, relative
        // to the folder.
        const std::string file = "tcl_lib/at91sam4s4-ek/applet-lowlevelinit-sam4s4.bin";
        EXPECT_EQ(boxes.Calls().back().text, texts::AppletMissing(bare.Utf8(), file));
        EXPECT_NE(boxes.Calls().back().text, texts::WrongDevice());
        EXPECT_EQ(boxes.Calls().back().style, unsigned(MB_OK | MB_ICONSTOP));
        EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE)) << "another try, once the applets are back";
        EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_CHOOSE_FILE));
        EXPECT_NE(dialog.m_samba.PortHandle(), 0) << "the port stays open, no worker took it";
        // The refusal happens before any worker starts.
        EXPECT_NE(dialog.m_samba.WorkerState(), std::uint32_t(Updating));
        Tick();
        EXPECT_EQ(int(dialog.m_state), int(AwaitingConfirm)) << "not retried on the next tick";
        EXPECT_EQ(boxes.Calls().size(), before + 1);
    }

    // With the applet folder restored, the same loaded block starts at the next click. No new tick
    // or file is needed.
    dialog.m_samba.SetAppletDir(applets.Path());
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(Updating)) << "the applets are back: the update starts";
}

TEST_F(DialogFixture, RomWorkerThatCannotStartEndsInTheDeviceError)
{
    // The replacement thread starter always fails. The failure is recorded as ThreadStart and
    // shown on the next tick.
    dialog.m_samba.SetWorkerStart([](WorkerProc, void*) { return false; });
    PlugRomPrinter();
    LoadBlock();
    Tick();
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    Tick();
    ExpectStatus(DeviceError, texts::WrongDevice(), kRed);
    EXPECT_EQ(dialog.m_samba.Failure().step, UpdateStep::ThreadStart);
    EXPECT_EQ(server->closedHandles, std::vector<std::int32_t>{7}) << "the route is handed back all the same";
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_CHOOSE_FILE));
}

TEST_F(DialogFixture, AutoButtonOutsideConfirmOnlyArms)
{
    LoadBlock();
    Tick();
    // The button is enabled by hand so the click can go through while no printer is present.
    dialog.EnableDlgItem(IDC_AUTO_UPDATE, true);
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(NoPrinter));
    // Outside the confirm state the click only arms the update and disables the button; no worker
    // starts.
    EXPECT_TRUE(dialog.m_autoUpdate);
    EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_AUTO_UPDATE));
    // The next printer identified is updated at once.
    PlugRomPrinter();
    Tick();
    EXPECT_EQ(int(dialog.m_state), int(Updating));
}

TEST_F(DialogFixture, UsbAutoButtonSendsTheHandedOverBlockOnAWorker)
{
    PlugUsbDevice();
    auto block = std::make_unique<std::uint8_t[]>(200);
    // Byte i holds i, so a lost, repeated or reordered byte makes the comparison below fail.
    for (std::uint32_t i = 0; i < 200; ++i)
        block[i] = std::uint8_t(i);
    dialog.m_samba.SetFirmware(std::move(block), 200);
    dialog.m_usbFirmware = dialog.m_samba.Firmware();
    dialog.m_usbFirmwareLength = 200;
    Tick();
    dialog.m_usb.m_progress = 100;  // left over from an earlier transfer
    dialog.OnCmdMsg(IDC_AUTO_UPDATE);
    EXPECT_EQ(int(dialog.m_state), int(Updating));
    WaitForWorker();
    ExpectStatus(Succeeded, texts::Success(), kRed);
    // The fake device must receive exactly the handed-over block, byte for byte.
    EXPECT_EQ(usb->received, std::vector<std::uint8_t>(dialog.m_usbFirmware, dialog.m_usbFirmware + 200));
}

TEST_F(DialogFixture, ABoxInsideATickDoesNotLetANestedTickTouchTheRoutes)
{
    // A failing device list makes the tick open a box. whileOpen runs a tick from inside that box,
    // as a timer firing during the box would.
    usb->listFails = true;  // "No hardware device" is shown from inside the tick
    int nested = 0;
    boxes.whileOpen = [&] {
        ++nested;
        Tick();  // the timer keeps firing while the box is open
    };
    Tick();
    // The nested tick runs once but must not list or scan again: one box, one list and one scan in
    // total.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(usb->lists, 1);
    EXPECT_EQ(server->scans.load(), 1);
}

TEST_F(DialogFixture, ExitIsRefusedWhileAnUpdateRuns)
{
    PretendUpdating();
    dialog.m_usbRoute = true;
    dialog.m_usb.MarkTransferRunning();
    // Exit is ignored while the transfer runs, so the window stays visible. Once the transfer has
    // ended and a tick has read it, exit closes the window.
    dialog.OnCmdMsg(IDC_EXIT);
    EXPECT_TRUE(Window()->isVisible());
    dialog.m_usb.MarkTransferEnded();
    Tick();
    dialog.OnCmdMsg(IDC_EXIT);
    EXPECT_FALSE(Window()->isVisible());
}

TEST_F(DialogFixture, ExitClosesThePortAndReleasesTheServer)
{
    // The unknown chip keeps handle 7 open, so exit has a port to close.
    PlugRomPrinter(0x1);
    Tick();
    ASSERT_EQ(dialog.m_samba.PortHandle(), 7);
    dialog.OnCmdMsg(IDC_EXIT);
    EXPECT_EQ(server->closedHandles, std::vector<std::int32_t>{7});
    // Exit closes the handle, drops the server connection, and ends the dialog with IDOK.
    EXPECT_FALSE(dialog.m_samba.HasConnection());
    EXPECT_EQ(Window()->result(), IDOK);
}

}  // namespace
