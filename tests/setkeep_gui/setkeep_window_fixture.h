// The configuration tool's main window on the offscreen platform, with the
// dialog seam answered by the test, an in-memory profile and, where a system
// is needed, orbsim on a free loopback port.
#pragma once
#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "platform/memory_profile_store.h"
#include "setkeep/config_transfer.h"
#include "setkeep/gui/config_view.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/gui/main_frame.h"
#include "setkeep/gui/commands.h"
#include "setkeep/texts.h"
#include "tests/support/orbsim_runner.h"

namespace orb::test {

struct ShownMessage {
    MessageIcon icon;
    std::u16string caption;
    std::u16string text;
};

// Answers every dialog from what the test queued; records every message.
class FakeDialogs : public SetkeepDialogs {
public:
    std::vector<ShownMessage> messages;
    std::deque<std::string> addresses; // empty: the address dialog is cancelled
    QString savePath;
    QString openPath;
    QString pdfPath;
    std::vector<QString> folders; // where each file dialog was asked to start
    int addressQuestions = 0;
    bool yes = true; // the answer to every yes/no question
    std::vector<std::u16string> questions;

    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        messages.push_back({icon, caption, text});
    }
    QString saveFileName(const QString& folder, const QString&) override
    {
        folders.push_back(folder);
        return savePath;
    }
    QString openFileName(const QString& folder) override
    {
        folders.push_back(folder);
        return openPath;
    }
    QString savePdfFileName(const QString& folder, const QString&) override
    {
        folders.push_back(folder);
        return pdfPath;
    }
    std::optional<std::string> askAddress(const std::vector<std::string>&) override
    {
        ++addressQuestions;
        if (addresses.empty())
            return std::nullopt;
        std::string host = addresses.front();
        addresses.pop_front();
        return host;
    }
    bool askYesNo(const std::u16string&, const std::u16string& text) override
    {
        questions.push_back(text);
        return yes;
    }
    bool setUpPrinter(QPrinter&) override { return false; }
    void showPrintPreview(QPrinter&, const std::function<void(QPrinter&)>&) override {}
};

class SetkeepWindow : public ::testing::Test {
protected:
    void SetUp() override { makeFrame(UiLanguage::English); }
    void TearDown() override
    {
        if (frame)
            waitIdle();
        frame.reset();
        transfer.waitForWorker();
        report.waitForWorker();
    }

    void makeFrame(UiLanguage language)
    {
        frame = std::make_unique<CMainFrame>(transfer, report, profile, dialogs, language);
        frame->resize(900, 640);
        frame->show();
    }

    CConfigView& view() { return *frame->view(); }
    ConfigSession& session() { return frame->view()->session(); }
    QString pane(int n) { return frame->statusPane(n)->text(); }

    std::string address(const OrbsimRunner& sim) { return "127.0.0.1:" + std::to_string(sim.linkPort()); }

    // Lets the user-interface thread run until the transfer has ended.
    bool waitIdle(int limitMs = 60000)
    {
        return QTest::qWaitFor([&] { return session().busyState() == ConfigSession::Idle; }, limitMs);
    }

    bool readFrom(const OrbsimRunner& sim)
    {
        dialogs.addresses.push_back(address(sim));
        frame->action(Command::Read)->trigger();
        return waitIdle();
    }

    FakeDialogs dialogs;
    MemoryProfileStore profile;
    ConfigTransfer transfer{stackServiceClient(), isSystemReady};
    ReportGenerator report{stackServiceClient()};
    std::unique_ptr<CMainFrame> frame;
};

} // namespace orb::test
