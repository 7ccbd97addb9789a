/*
 * Carries out the command line's notification modes: reads the settings from system.ini, builds a
 * test message per channel, sends it through the channel senders and words each result, or prints
 * the channels' states through a Notifier; each mode returns the process exit code.
 */
#include "notify/NotifyCommand.h"

#include "notify/Notifier.h"
#include "notify/NotifyMessage.h"

namespace pt::notify {

SendResult sendTestMessage(const NotifySettings& settings, Channel channel) {
    // A channel not set up fails at once, naming the first key it lacks, without any sender being
    // called.
    if (!settings.configured(channel))
        return {false, "канал не настроен: " + settings.missing(channel)};
    const std::int64_t now = systemUtcClock()();
    const std::string office = settings.office();
    const net::TransferLimits limits = channelLimits();
    switch (channel) {
    case Channel::Mail:
        return sendMail(settings, kTestSubject, testBody(office), now, limits);
    case Channel::Telegram:
        return sendTelegram(settings, std::string(kTestSubject) + "\n" + testBody(office), limits);
    case Channel::Webhook:
        break;
    }
    // The webhook gets a cause with an empty computer and printer, kind "test" and the test
    // subject as its text.
    NotifyCause test{"", "", "test", kTestSubject, "test"};
    return sendWebhook(settings, webhookJson(office, test, now), limits);
}

std::string testResultText(Channel channel, const SendResult& result) {
    return std::string(channelTitle(channel)) + (result.ok ? ": отправлено; ответ сервера: " : ": не отправлено: ") +
           result.answer;
}

int printNotifyStatus(const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err) {
    try {
        // An exception from the Notifier or from reading the settings is written to err and gives
        // exit code 1.
        Notifier notifier(programFolder);
        out << statusText(NotifySettings::fromSystemIni(programFolder / "system.ini"), notifier.states()) << std::flush;
        return 0;
    } catch (const std::exception& e) {
        err << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
}

int sendNotifyTest(const std::filesystem::path& programFolder, const std::string& channel, std::ostream& out,
                   std::ostream& err) {
    const NotifySettings settings = NotifySettings::fromSystemIni(programFolder / "system.ini");
    std::vector<Channel> channels;
    if (!channel.empty()) {
        // An unknown name exits with 2, apart from the 1 of a failed sending; a named channel is
        // tried even when it is not set up, so what it lacks is reported as a failure.
        auto one = channelFromName(channel);
        if (!one) {
            err << "pagetally-server: --notify-test: канал mail, telegram или webhook, а не \"" << channel << "\""
                << std::endl;
            return 2;
        }
        channels.push_back(*one);
    } else {
        // With no name given, only the channels set up are tried; when none is set up, the exit
        // code is 1.
        for (Channel c : kChannels)
            if (settings.configured(c))
                channels.push_back(c);
        if (channels.empty()) {
            err << "pagetally-server: ни один канал уведомлений не настроен (раздел [notify] файла "
                << (programFolder / "system.ini").string() << ")" << std::endl;
            return 1;
        }
    }
    int exitCode = 0;
    for (Channel c : channels) {
        // Accepted sendings are written to out and refused ones to err; one failure makes the exit
        // code 1, but the remaining channels are still tried.
        const SendResult result = sendTestMessage(settings, c);
        (result.ok ? out : err) << testResultText(c, result) << std::endl;
        if (!result.ok)
            exitCode = 1;
    }
    return exitCode;
}

} // namespace pt::notify
