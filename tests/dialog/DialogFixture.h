// A dialog built offscreen over fake routes: a scripted ROM-monitor server and
// a scripted USB layer, with boxes and the file dialog recorded. Ticks are
// called directly instead of waiting for the timer.
#pragma once

#include "TestFiles.h"
#include "dialog/FW_Dialog.h"
#include "dialog/StatusTexts.h"
#include "DialogTestSupport.h"
#include "window/qt/QtTypes.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>

inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kBlue = RGB(0, 0, 255);
inline const char* const kRomPort = "\\USBserial\\COM3 (/dev/ttyACM0)";

class DialogFixture : public ::testing::Test {
public:
    DialogFixture()
        : server(std::make_shared<FakeSambaServer>()),
          usb(std::make_shared<FakeUsbLayer>()),
          factory(server),
          dialog(usb)
    {
    }

    void SetUp() override
    {
        dialog.m_samba.SetServerFactory(factory.Make());
        ASSERT_TRUE(dialog.Create());
        // Empty applet files there: a ROM-monitor worker started here fails
        // at loading the first of them.
        for (const AppletPaths& row : AppletPathTable)
            for (const char* file : {row.lowLevelInit, row.flash}) {
                std::filesystem::create_directories((applets.Path() / file).parent_path());
                ASSERT_TRUE(WriteFile(applets.Path() / file, ""));
            }
        dialog.m_samba.SetAppletDir(applets.Path());
    }
    void TearDown() override { WaitForWorker(); }

    void Tick() { dialog.OnTimer(dialog.m_timerId); }

    // A printer in ROM-boot mode: its port is listed and opens with handle 7.
    void PlugRomPrinter(std::uint32_t chipId = 0x28AB09E0)
    {
        server->ports = {"/dev/ttyS0", kRomPort};
        server->openable[kRomPort] = 7;
        server->chipId = chipId;
    }
    void UnplugRomPrinter() { server->ports.clear(); }

    void PlugUsbDevice(const char* vidPid = "vid_03eb&pid_5730") { usb->paths = {FakeUsbLayer::PathFor(vidPid)}; }
    void UnplugUsbDevice() { usb->paths.clear(); }

    // A loaded block, as the file selection leaves it: firmware that can
    // start on any of the chips.
    void LoadBlock(std::uint32_t length = 16)
    {
        auto block = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[length]());
        if (length >= 8)
            WriteVectorTable(block.get(), length);
        dialog.m_samba.SetFirmware(std::move(block), length);
    }

    // A worker started by a test must be finished before the dialog goes.
    void WaitForWorker()
    {
        for (int i = 0; i < 1000 && dialog.m_state == Updating; ++i) {
            const bool ended = dialog.m_usbRoute ? dialog.m_usb.TransferEnded()
                                                 : dialog.m_samba.WorkerState() != Updating;
            if (ended)
                Tick();
            else
                QThread::msleep(10);
        }
    }

    // Stands in for the start of an update, without a worker.
    void PretendUpdating()
    {
        dialog.m_state = Updating;
        dialog.EnableDlgItem(IDC_AUTO_UPDATE, false);
        dialog.EnableDlgItem(IDC_CHOOSE_FILE, false);
        status().SetTextMode(TextWithPercent);
        status().SetText(texts::Progress());
    }

    CTextProgressCtrl& status() { return *dialog.m_progressCtrl; }

    // The Qt widgets behind the dialog and its items.
    QDialog* Window() const { return static_cast<QDialog*>(WidgetOf(dialog.GetSafeHwnd())); }
    template <class W = QWidget>
    W* Control(int id) const
    {
        return qobject_cast<W*>(WidgetOf(dialog.GetDlgItem(id)));
    }

    void ExpectStatus(std::uint8_t state, const std::string& text, COLORREF color)
    {
        EXPECT_EQ(int(dialog.m_state), int(state));
        EXPECT_EQ(status().GetText(), text);
        EXPECT_EQ(status().GetTrackTextColor(), color);
    }

    std::shared_ptr<FakeSambaServer> server;
    std::shared_ptr<FakeUsbLayer> usb;
    FakeSambaFactory factory;
    MessageBoxRecorder boxes;
    FileDialogStub files;
    ScopedConfigHome config;
    TempFolder applets;
    CFW_Dialog dialog;
};
