/*
 * Splits a control connection's bytes into command lines and strips Telnet commands; the parser
 * state persists between feed() calls, so a command split across reads is still understood. feed()
 * drives a state machine: text() and append() build the current line, endLine() emits it, and
 * handleIac() acts on commands, putting any reply bytes into answer. A line longer than m_maxLine
 * gives one overflow event and is dropped up to its end.
 */
#include "ftp/CommandLineReader.h"

namespace pt::ftp {

namespace {
// Telnet command bytes; any byte below kSe after an IAC is not a command.
constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWont = 252;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kEl = 248;
constexpr unsigned char kEc = 247;
constexpr unsigned char kAo = 245;
constexpr unsigned char kIp = 244;
constexpr unsigned char kDm = 242;
constexpr unsigned char kSe = 240;
} // namespace

CommandLineReader::CommandLineReader(std::size_t maxLine) : m_maxLine(maxLine) {}

void CommandLineReader::append(char c, std::vector<Event>& events) {
    if (m_discarding) {
        return;
    }
    // A line of exactly m_maxLine bytes is kept, and the next byte turns on discarding. With a
    // maximum of 4, "abcd\n" gives "abcd", while "abcde\n" gives one overflow event and no line.
    if (m_line.size() >= m_maxLine) {
        m_discarding = true;
        m_line.clear();
        m_line.shrink_to_fit();
        events.push_back(Event{true, {}});
        return;
    }
    m_line += c;
}

void CommandLineReader::endLine(std::vector<Event>& events) {
    // Empty lines, such as a bare CRLF, give no event; clear() leaves the moved-from string empty
    // for the next line.
    if (!m_discarding && !m_line.empty()) {
        events.push_back(Event{false, std::move(m_line)});
    }
    m_line.clear();
    m_discarding = false;
}

void CommandLineReader::text(char c, std::vector<Event>& events) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\n') {
        endLine(events);
    } else if (b == '\r') {
        m_state = State::AfterCr;
    } else if (b == kIac) {
        m_state = State::Iac;
    } else {
        append(c, events);
    }
}

void CommandLineReader::handleIac(unsigned char command, std::string& answer) {
    switch (command) {
    case kIac:
        // Escaped data byte 255; handled by the caller as text.
        break;
    case kEc:
        // Erase Character removes the last byte, not a whole UTF-8 character.
        if (!m_line.empty() && !m_discarding) {
            m_line.pop_back();
        }
        m_state = State::Text;
        break;
    case kEl:
        m_line.clear();
        m_state = State::Text;
        break;
    case kIp:
        m_line.clear();
        // After Interrupt Process, bytes are skipped until IAC DM.
        m_state = State::Interrupted;
        break;
    case kAo:
        answer += static_cast<char>(kIac);
        answer += static_cast<char>(kIp);
        answer += static_cast<char>(kIac);
        answer += static_cast<char>(kDm);
        m_state = State::Text;
        break;
    case kSb:
        m_state = State::Subnegotiation;
        break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        // The option byte comes next; the verb is kept so State::Option can answer it.
        m_optionVerb = command;
        m_state = State::Option;
        break;
    // Other commands, such as NOP, or DM outside an interrupt, are dropped.
    default:
        m_state = State::Text;
        break;
    }
}

void CommandLineReader::feed(std::string_view bytes, std::vector<Event>& events, std::string& answer) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (m_state) {
        case State::AfterCr:
            m_state = State::Text;
            // CR LF and CR NUL both end the line.
            if (b == '\n' || b == 0) {
                endLine(events);
                continue;
            }
            // A CR before another byte stays in the line; the byte is then read as usual.
            append('\r', events);
            [[fallthrough]];
        case State::Text:
            text(c, events);
            break;
        case State::Iac:
            if (b == kIac) {
                append(c, events);
                m_state = State::Text;
            } else if (b < kSe) {
                // No Telnet command: the 255 was data (the Windows-1251 letter "я" of a client that does not
                // double it), and this byte is read as usual.
                append(static_cast<char>(kIac), events);
                m_state = State::Text;
                text(c, events);
            } else {
                handleIac(b, answer);
            }
            break;
        case State::Option:
            // Refuses every option: WILL gets DONT, DO gets WONT, and WONT or DONT get no reply,
            // as they already decline.
            if (m_optionVerb == kWill || m_optionVerb == kDo) {
                answer += static_cast<char>(kIac);
                answer += static_cast<char>(m_optionVerb == kWill ? kDont : kWont);
                answer += c;
            }
            m_state = State::Text;
            break;
        case State::Interrupted:
            if (b == kIac) {
                m_state = State::InterruptedIac;
            }
            break;
        case State::InterruptedIac:
            m_state = b == kDm ? State::Text : State::Interrupted;
            break;
        case State::Subnegotiation:
            if (b == kIac) {
                m_state = State::SubnegotiationIac;
            }
            break;
        case State::SubnegotiationIac:
            // An IAC inside a subnegotiation that is not followed by SE goes back to skipping.
            m_state = b == kSe ? State::Text : State::Subnegotiation;
            break;
        }
    }
}

} // namespace pt::ftp
