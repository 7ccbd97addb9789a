#pragma once
// Reads command lines from the bytes of a control connection, with the Telnet commands of RFC 854.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pt::ftp {

/// An incremental reader: feed it bytes as they arrive; it yields the completed lines (as bytes, not yet
/// decoded) and the Telnet answers to send back. Empty lines are dropped. A line longer than the limit yields
/// one "too long" event at once, and the rest of that line is discarded.
class CommandLineReader {
public:
    struct Event {
        bool tooLong = false;
        std::string line; ///< the line's bytes when not tooLong
    };

    explicit CommandLineReader(std::size_t maxLine = 8192);

    /// Consumes the bytes; appends completed lines to `events` and Telnet answers to `answer`.
    void feed(std::string_view bytes, std::vector<Event>& events, std::string& answer);

private:
    enum class State { Text, AfterCr, Iac, Option, Interrupted, InterruptedIac, Subnegotiation, SubnegotiationIac };

    void append(char c, std::vector<Event>& events);
    void endLine(std::vector<Event>& events);
    /// A byte read as text: ends the line, starts a CR or IAC sequence, or joins the line.
    void text(char c, std::vector<Event>& events);
    void handleIac(unsigned char command, std::string& answer);

    std::size_t m_maxLine;
    State m_state = State::Text;
    unsigned char m_optionVerb = 0;
    std::string m_line;
    bool m_discarding = false; // the current line went over the limit
};

} // namespace pt::ftp
