// The listings of a control connection: LIST and NLST, MLSD on the data connection, MLST and STAT with a path on
// the control connection. Every listing is written as its folder is read, so none is ever held whole: a sorted
// one holds the names alone, and each line is made only when it is sent.

#include "common/Error.h"
#include "ftp/ControlConnection.h"
#include "ftp/ReplyCodes.h"
#include "ftp/StopSignal.h"

namespace pt::ftp {

namespace {

// Lines gather to about this many bytes before they go out, so that a large listing costs few system calls.
constexpr std::size_t kListingPiece = 64 * 1024;
// How many entries go by between two looks at the stop signal and the client.
constexpr std::size_t kEntriesPerLook = 256;

} // namespace

bool ControlConnection::operationCancelled() {
    if (m_stop.raised() || m_place.load() == Place::GivenUp) {
        return true;
    }
    if (!m_controlClosed) {
        watchControl(); // a client that has gone has closed its control connection too
    }
    return m_controlClosed || m_abortRequested;
}

std::unique_ptr<DirectoryListing> ControlConnection::openListing(std::string_view path) {
    std::string directory(path);
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return files().onListDirectory(directory);
}

bool ControlConnection::sortedNames(DirectoryListing* listing, const ListSwitches& switches,
                                    std::vector<std::string>& names) {
    names.clear();
    if (listing == nullptr) {
        return true;
    }
    std::string name;
    ListingItem item;
    for (std::size_t seen = 0; listing->nextName(name); ++seen) {
        if (seen % kEntriesPerLook == 0 && operationCancelled()) {
            return false;
        }
        // Entries that are not shown are left out before the sort, so that they hide no shown name.
        if (listing->describe(name, item)) {
            names.push_back(std::move(name));
        }
    }
    const auto order = arrangeOrder(names, switches);
    std::vector<std::string> arranged;
    arranged.reserve(order.size());
    for (const std::size_t index : order) {
        arranged.push_back(std::move(names[index]));
    }
    names = std::move(arranged);
    return true;
}

bool ControlConnection::forEachListed(DirectoryListing* listing, const std::vector<std::string>* sorted,
                                      const std::function<bool(const ListingItem&)>& line) {
    if (listing == nullptr) {
        return true;
    }
    ListingItem item;
    std::size_t seen = 0;
    auto one = [&](const std::string& name) {
        if (seen++ % kEntriesPerLook == 0 && operationCancelled()) {
            return false;
        }
        return !listing->describe(name, item) || line(item);
    };
    if (sorted != nullptr) {
        for (const auto& name : *sorted) {
            if (!one(name)) {
                return false;
            }
        }
        return true;
    }
    std::string name;
    while (listing->nextName(name)) {
        if (!one(name)) {
            return false;
        }
    }
    return true;
}

bool ControlConnection::sendControl(std::string_view wire) {
    if (m_controlClosed) {
        return false;
    }
    if (!wire.empty() && !m_socket.sendAll(wire, m_stop, controlSendLimit())) {
        m_controlClosed = true;
        m_closing = true;
        return false;
    }
    return true;
}

void ControlConnection::streamToData(std::string_view openingText, DirectoryListing* listing,
                                     const std::vector<std::string>* sorted,
                                     const std::function<std::string(const ListingItem&)>& format,
                                     std::string_view header) {
    reply(reply::kDataOpening, openingText);
    Socket data;
    if (!openData(data)) {
        return;
    }
    std::string piece(header);
    if (!piece.empty()) {
        piece += "\r\n";
    }
    TransferEnd end = TransferEnd::Done;
    auto flush = [&] {
        end = sendData(data, piece);
        piece.clear();
        return end == TransferEnd::Done;
    };
    try {
        const bool whole = forEachListed(listing, sorted, [&](const ListingItem& item) {
            piece += format(item);
            piece += "\r\n";
            return piece.size() < kListingPiece || flush();
        });
        if (!whole && end == TransferEnd::Done) {
            end = m_abortRequested ? TransferEnd::Aborted : TransferEnd::Broken;
        }
        if (end == TransferEnd::Done) {
            flush();
        }
    } catch (const std::exception& e) {
        // The folder failed while it was read: its own failure reply ends the operation.
        data.close();
        watchControl();
        reply(m_current->failureCode, e.what());
        m_abortRequested = false;
        return;
    }
    data.close();
    finishTransfer(end);
}

void ControlConnection::list(Command command, const std::string& argument) {
    if (m_state.portRefused || !m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    const auto parsed = splitListArgument(argument);
    std::unique_ptr<DirectoryListing> listing;
    std::vector<std::string> names;
    try {
        listing = openListing(resolve(parsed.path));
        if (!sortedNames(listing.get(), parsed.switches, names)) {
            m_state.dataChannel.drop();
            return endCancelled();
        }
    } catch (...) {
        m_state.dataChannel.drop();
        throw;
    }
    const bool longFormat = command == Command::List || parsed.switches.longFormat;
    const bool lsStyle = command == Command::List || parsed.hasSwitches;
    const auto now = std::chrono::system_clock::now();
    const bool fullTime = parsed.switches.fullTime;
    streamToData(
        lsStyle ? reply::kListOpening : reply::kNameListOpening, listing.get(), &names,
        [&](const ListingItem& item) {
            return longFormat ? unixListLine(item, now, fullTime) : displayName(item.name);
        },
        longFormat ? "total 0" : "");
}

void ControlConnection::machineListDirectory(const std::string& argument) {
    if (!m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    std::unique_ptr<DirectoryListing> listing;
    try {
        listing = openListing(resolve(argument));
    } catch (...) {
        m_state.dataChannel.drop();
        throw;
    }
    streamToData(
        reply::kAboutToOpen, listing.get(), nullptr,
        [&](const ListingItem& item) { return mlsxFactsLine(item, m_state.mlstFacts); }, "");
}

void ControlConnection::streamToControl(int code, std::string_view first, DirectoryListing* listing,
                                        const std::vector<std::string>* sorted,
                                        const std::function<std::string(const ListingItem&)>& format,
                                        std::string_view middlePrefix, std::string_view last) {
    // The reply's lines go out as they are made: "code-first", the entries' lines, "code last".
    const std::string codeText = std::to_string(code);
    m_replied = true;
    std::string piece = codeText + "-" + std::string(first) + "\r\n";
    const bool whole = forEachListed(listing, sorted, [&](const ListingItem& item) {
        piece += middlePrefix;
        piece += format(item);
        piece += "\r\n";
        if (piece.size() < kListingPiece) {
            return true;
        }
        const bool sent = sendControl(piece);
        piece.clear();
        return sent;
    });
    if (!whole) {
        return endCancelled();
    }
    piece += codeText + " " + std::string(last) + "\r\n";
    sendControl(piece);
}

void ControlConnection::machineListEntry(const std::string& argument) {
    const auto listing = openListing(resolve(argument));
    streamToControl(
        reply::kFileActionOk, reply::kMlstBegin, listing.get(), nullptr,
        [&](const ListingItem& item) { return mlsxFactsLine(item, m_state.mlstFacts); }, " ", reply::kMlstEnd);
}

void ControlConnection::status(const std::string& argument) {
    if (argument.empty()) {
        return reply(reply::kSystemStatus, reply::kEndOfStatus);
    }
    const auto parsed = splitListArgument(argument);
    const auto listing = openListing(resolve(parsed.path));
    std::vector<std::string> names;
    if (!sortedNames(listing.get(), parsed.switches, names)) {
        return endCancelled();
    }
    const auto now = std::chrono::system_clock::now();
    const bool fullTime = parsed.switches.fullTime;
    streamToControl(
        reply::kFileStatus, std::string(reply::kAboutToOpen) + "\r\ntotal 0", listing.get(), &names,
        [&](const ListingItem& item) { return unixListLine(item, now, fullTime); }, "", reply::kEndOfStatus);
}

void ControlConnection::endCancelled() {
    // The server stops, the client has gone or has given its place up: nothing more is said.
    m_replied = true;
    m_closing = m_closing || m_stop.raised() || m_controlClosed || m_place.load() == Place::GivenUp;
    if (!m_closing && m_abortRequested) {
        m_abortRequested = false;
        reply(reply::kTransferAborted, reply::kTransferAbortedText);
        reply(reply::kDataClosing, reply::kDataClosingText);
    }
}

} // namespace pt::ftp
