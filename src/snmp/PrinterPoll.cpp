#include "snmp/PrinterPoll.h"

#include "common/Text.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/select.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace pt::snmp {
namespace {

using Clock = std::chrono::steady_clock;
using Oid = std::vector<oid>;

// The objects read, as column prefixes (a GETNEXT on a prefix gives its first instance).
const Oid kSysName{1, 3, 6, 1, 2, 1, 1, 5};
const Oid kPrinterStatus{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1};
const Oid kDetectedErrorState{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2};
const Oid kDeviceDescr{1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 3};
const Oid kSerialNumber{1, 3, 6, 1, 2, 1, 43, 5, 1, 1, 17};
const Oid kMarkerLifeCount{1, 3, 6, 1, 2, 1, 43, 10, 2, 1, 4};
const Oid kSuppliesEntry{1, 3, 6, 1, 2, 1, 43, 11, 1, 1};
constexpr std::array<oid, 4> kSupplyColumns{5, 6, 8, 9}; // type, description, max capacity, level

// A printer lists a few dozen supplies at most; more rows, or more requests, mean an agent that never ends.
constexpr std::size_t kMaxSupplies = 64;
constexpr int kMaxRequests = 24;
// The first request asks two supply rows (a monochrome printer's toner and drum), keeping each request small for
// agents that answer many printers at once; the rest of a longer table follows in larger steps.
constexpr long kFirstRepetitions = 2;
constexpr long kBulkRepetitions = 8;

// net-snmp keeps global state (its USM users among it): one poll at a time in this process.
std::mutex& pollMutex() {
    static std::mutex m;
    return m;
}

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // No configuration files, no MIB files, no persistent state under /var/lib/snmp, no log on stderr.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
        // Numeric OIDs only: no MIB module is looked for (net-snmp would complain of each one it misses).
        setenv("MIBS", "", 1);
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "");
        netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
        init_snmp("pagetally-server");
    });
}

bool under(const Oid& prefix, const oid* name, std::size_t length) {
    return length > prefix.size() && std::equal(prefix.begin(), prefix.end(), name);
}

bool isException(const netsnmp_variable_list* vb) {
    return vb->type == SNMP_NOSUCHOBJECT || vb->type == SNMP_NOSUCHINSTANCE || vb->type == SNMP_ENDOFMIBVIEW;
}

std::string octets(const netsnmp_variable_list* vb) {
    if (vb->type != ASN_OCTET_STR || !vb->val.string)
        return {};
    return std::string(reinterpret_cast<const char*>(vb->val.string), vb->val_len);
}

// A text object as the rest of the program reads outside text: UTF-8 when it is, else Windows-1251; trailing
// NULs and spaces that some agents pad with go, and so do line breaks, which no name or cell can hold.
std::string textOf(const netsnmp_variable_list* vb) {
    std::string decoded = text::decodeLocal(octets(vb));
    for (char& c : decoded)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return std::string(text::trim(decoded));
}

std::optional<std::int64_t> numberOf(const netsnmp_variable_list* vb) {
    switch (vb->type) {
    case ASN_INTEGER:
        return static_cast<std::int64_t>(*vb->val.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(*vb->val.integer));
    case ASN_COUNTER64:
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(vb->val.counter64->high) << 32) |
                                         vb->val.counter64->low);
    default:
        return std::nullopt;
    }
}

/// One printer's conversation: the first GETNEXT (names, state, counter), the model when the first did not
/// bring the printer's own, then the supplies table a few rows at a time.
struct Job {
    enum class Step { First, Model, Supplies, Done };

    PrinterReading* reading = nullptr;
    void* session = nullptr;
    Step step = Step::First;
    bool waiting = false;   // a request is out
    bool sendNext = false;  // the answer came: the loop sends the next request
    bool onlyModel = false; // the supplies are read: the model's request is the last
    bool stepwise = false;  // the agent found a GETBULK's answer too big: one row at a time from then on
    int requests = 0;
    int version = SNMP_VERSION_2c;
    std::vector<Oid> firstRequest{kSysName,      kPrinterStatus,   kDetectedErrorState,
                                  kSerialNumber, kMarkerLifeCount, kDeviceDescr};
    std::optional<oid> deviceIndex;
    std::array<Oid, 4> supplyCursor; // where each column's walk stands
    std::array<bool, 4> supplyEnded{};
    std::map<Oid, Supply> rows; // by the row's index (hrDeviceIndex.supplyIndex)

    Job() {
        for (std::size_t c = 0; c < 4; ++c) {
            supplyCursor[c] = kSuppliesEntry;
            supplyCursor[c].push_back(kSupplyColumns[c]);
        }
    }
};

int onAnswer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic);

// SNMPv1 has no GETBULK; an agent whose answer would not fit gets GETNEXT too.
bool bulk(const Job& job) {
    return job.version != SNMP_VERSION_1 && !job.stepwise;
}

netsnmp_pdu* requestFor(Job& job) {
    netsnmp_pdu* pdu = nullptr;
    switch (job.step) {
    case Job::Step::First:
        if (!bulk(job)) {
            pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
        } else {
            // One request for most printers: the first instances as non-repeaters, then the supplies' first rows.
            pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
            pdu->non_repeaters = static_cast<long>(job.firstRequest.size());
            pdu->max_repetitions = kFirstRepetitions;
        }
        for (const Oid& o : job.firstRequest)
            snmp_add_null_var(pdu, o.data(), o.size());
        if (bulk(job))
            for (const Oid& o : job.supplyCursor)
                snmp_add_null_var(pdu, o.data(), o.size());
        break;
    case Job::Step::Model: {
        pdu = snmp_pdu_create(SNMP_MSG_GET);
        Oid o = kDeviceDescr;
        o.push_back(*job.deviceIndex);
        snmp_add_null_var(pdu, o.data(), o.size());
        break;
    }
    case Job::Step::Supplies:
        if (!bulk(job)) {
            pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
        } else {
            pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
            pdu->non_repeaters = 0;
            pdu->max_repetitions = kBulkRepetitions;
        }
        for (const Oid& o : job.supplyCursor)
            snmp_add_null_var(pdu, o.data(), o.size());
        break;
    case Job::Step::Done:
        break;
    }
    return pdu;
}

void finish(Job& job) {
    job.step = Job::Step::Done;
    job.waiting = false;
    job.sendNext = false;
    for (auto& [index, supply] : job.rows)
        job.reading->supplies.push_back(supply);
    job.rows.clear();
}

void send(Job& job) {
    job.sendNext = false;
    if (job.step == Job::Step::Done)
        return;
    if (++job.requests > kMaxRequests) {
        finish(job);
        return;
    }
    netsnmp_pdu* pdu = requestFor(job);
    if (!pdu || !snmp_sess_async_send(job.session, pdu, onAnswer, &job)) {
        if (pdu)
            snmp_free_pdu(pdu);
        finish(job);
        return;
    }
    job.waiting = true;
}

void afterFirst(Job& job, netsnmp_pdu* pdu) {
    PrinterReading& r = *job.reading;
    std::size_t position = 0;
    for (netsnmp_variable_list* vb = pdu->variables; vb; vb = vb->next_variable, ++position) {
        if (position >= job.firstRequest.size() || isException(vb))
            continue;
        const Oid& asked = job.firstRequest[position];
        if (!under(asked, vb->name, vb->name_length))
            continue;
        const oid last = vb->name[vb->name_length - 1];
        if (asked == kSysName) {
            r.name = textOf(vb);
        } else if (asked == kPrinterStatus) {
            r.printerStatus = static_cast<int>(numberOf(vb).value_or(0));
            job.deviceIndex = last;
            r.printerMib = true;
        } else if (asked == kDetectedErrorState) {
            r.errorState = octets(vb);
        } else if (asked == kSerialNumber) {
            r.serial = textOf(vb);
            r.printerMib = true;
        } else if (asked == kMarkerLifeCount) {
            r.pages = numberOf(vb);
            r.printerMib = true;
        } else if (asked == kDeviceDescr) {
            // The first device is the printer on most agents; else the model is asked by the printer's index.
            if (!job.deviceIndex || *job.deviceIndex == last)
                r.model = textOf(vb);
            if (!job.deviceIndex)
                job.deviceIndex = last;
        }
    }
    // hrDeviceDescr follows the printer's status in the request, so a first device that was not the printer
    // leaves the model empty here: it is asked by the printer's own index next.
    const bool modelKnown = !r.model.empty() || !job.deviceIndex;
    job.step = modelKnown ? Job::Step::Supplies : Job::Step::Model;
}

// The supplies' columns from `vb` on, row by row (a GETBULK's repetitions, or one GETNEXT row).
void afterSupplies(Job& job, netsnmp_variable_list* vb) {
    std::size_t position = 0;
    bool progressed = false;
    for (; vb; vb = vb->next_variable, ++position) {
        const std::size_t c = position % 4;
        if (job.supplyEnded[c])
            continue;
        Oid column = kSuppliesEntry;
        column.push_back(kSupplyColumns[c]);
        if (isException(vb) || !under(column, vb->name, vb->name_length) ||
            !std::lexicographical_compare(job.supplyCursor[c].begin(), job.supplyCursor[c].end(), vb->name,
                                          vb->name + vb->name_length)) {
            job.supplyEnded[c] = true;
            continue;
        }
        job.supplyCursor[c].assign(vb->name, vb->name + vb->name_length);
        const Oid index(vb->name + column.size(), vb->name + vb->name_length);
        if (!job.rows.count(index) && job.rows.size() >= kMaxSupplies) {
            job.supplyEnded[c] = true;
            continue;
        }
        Supply& s = job.rows[index];
        switch (kSupplyColumns[c]) {
        case 5:
            s.type = static_cast<int>(numberOf(vb).value_or(0));
            break;
        case 6:
            s.description = textOf(vb);
            break;
        case 8:
            s.maxCapacity = numberOf(vb).value_or(-2);
            break;
        case 9:
            s.level = numberOf(vb).value_or(-2);
            break;
        }
        job.reading->printerMib = true;
        progressed = true;
    }
    if (!progressed || std::all_of(job.supplyEnded.begin(), job.supplyEnded.end(), [](bool e) { return e; }))
        finish(job);
}

int onAnswer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
    Job& job = *static_cast<Job*>(magic);
    job.waiting = false;
    // A report (SNMPv3 refusing the user or the password) is no answer either.
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !pdu || pdu->command != SNMP_MSG_RESPONSE) {
        finish(job); // silent (or a broken answer): what was read stands
        return 1;
    }
    job.reading->answered = true;
    if (pdu->errstat != SNMP_ERR_NOERROR) {
        // SNMPv1 ends a GETNEXT past the last object with noSuchName for the whole request: the named
        // object is left out and the rest asked again.
        if (job.step == Job::Step::First && pdu->errstat == SNMP_ERR_NOSUCHNAME && pdu->errindex > 0 &&
            static_cast<std::size_t>(pdu->errindex) <= job.firstRequest.size() && job.firstRequest.size() > 1) {
            job.firstRequest.erase(job.firstRequest.begin() + (pdu->errindex - 1));
            job.sendNext = true;
            return 1;
        }
        if (pdu->errstat == SNMP_ERR_TOOBIG && bulk(job) &&
            (job.step == Job::Step::First || job.step == Job::Step::Supplies)) {
            job.stepwise = true;
            job.sendNext = true;
            return 1;
        }
        if (job.step == Job::Step::Model && !job.onlyModel)
            job.step = Job::Step::Supplies, job.sendNext = true;
        else
            finish(job);
        return 1;
    }
    switch (job.step) {
    case Job::Step::First:
        afterFirst(job, pdu);
        if (bulk(job)) {
            netsnmp_variable_list* rest = pdu->variables;
            for (std::size_t i = 0; rest && i < job.firstRequest.size(); ++i)
                rest = rest->next_variable;
            const Job::Step next = job.step; // the model's own request may still come before more supplies
            afterSupplies(job, rest);
            if (job.step != Job::Step::Done)
                job.step = next;
            else if (next == Job::Step::Model)
                job.step = Job::Step::Model, job.onlyModel = true;
        }
        break;
    case Job::Step::Model:
        if (pdu->variables && !isException(pdu->variables))
            job.reading->model = textOf(pdu->variables);
        job.step = job.onlyModel ? Job::Step::Done : Job::Step::Supplies;
        break;
    case Job::Step::Supplies:
        afterSupplies(job, pdu->variables);
        break;
    case Job::Step::Done:
        break;
    }
    job.sendNext = job.step != Job::Step::Done;
    return 1;
}

/// The session's settings, owned here because net-snmp copies them at open.
struct SessionTemplate {
    netsnmp_session session{};
    std::string community;
    std::string user;
    std::string peer;

    explicit SessionTemplate(const SnmpSettings& s) {
        snmp_sess_init(&session);
        session.timeout = static_cast<long>(s.timeoutMs) * 1000;
        session.retries = s.retries;
        switch (s.version) {
        case SnmpSettings::Version::V1:
            session.version = SNMP_VERSION_1;
            break;
        case SnmpSettings::Version::V2c:
            session.version = SNMP_VERSION_2c;
            break;
        case SnmpSettings::Version::V3:
            session.version = SNMP_VERSION_3;
            break;
        }
        if (s.version != SnmpSettings::Version::V3) {
            community = s.community;
            session.community = reinterpret_cast<u_char*>(community.data());
            session.community_len = community.size();
            return;
        }
        user = s.user;
        session.securityName = user.data();
        session.securityNameLen = user.size();
        session.securityLevel = s.authPassword.empty()   ? SNMP_SEC_LEVEL_NOAUTH
                                : s.privPassword.empty() ? SNMP_SEC_LEVEL_AUTHNOPRIV
                                                         : SNMP_SEC_LEVEL_AUTHPRIV;
        if (s.authPassword.empty())
            return;
        const bool md5 = s.authProtocol == "MD5";
        copyProtocol(session.securityAuthProto, session.securityAuthProtoLen,
                     md5 ? usmHMACMD5AuthProtocol : usmHMACSHA1AuthProtocol,
                     md5 ? USM_AUTH_PROTO_MD5_LEN : USM_AUTH_PROTO_SHA_LEN);
        session.securityAuthKeyLen = USM_AUTH_KU_LEN;
        makeKey(s.authPassword, session.securityAuthKey, &session.securityAuthKeyLen);
        if (s.privPassword.empty())
            return;
        const bool des = s.privProtocol == "DES";
        copyProtocol(session.securityPrivProto, session.securityPrivProtoLen,
                     des ? usmDESPrivProtocol : usmAESPrivProtocol,
                     des ? USM_PRIV_PROTO_DES_LEN : USM_PRIV_PROTO_AES_LEN);
        session.securityPrivKeyLen = USM_PRIV_KU_LEN;
        makeKey(s.privPassword, session.securityPrivKey, &session.securityPrivKeyLen);
    }
    // The protocol's identifier as the session's own copy, freed with it.
    static void copyProtocol(oid*& to, size_t& toLength, const oid* from, size_t length) {
        to = snmp_duplicate_objid(from, length);
        toLength = length;
    }
    // A key localised from a pass phrase by the authentication protocol's hash, as the user security model wants.
    void makeKey(const std::string& passPhrase, u_char* key, size_t* keyLength) {
        generate_Ku(session.securityAuthProto, session.securityAuthProtoLen,
                    reinterpret_cast<const u_char*>(passPhrase.data()), passPhrase.size(), key, keyLength);
    }
    ~SessionTemplate() {
        SNMP_FREE(session.securityAuthProto);
        SNMP_FREE(session.securityPrivProto);
    }
    SessionTemplate(const SessionTemplate&) = delete;
    SessionTemplate& operator=(const SessionTemplate&) = delete;

    void* open(const PollTarget& target) {
        peer = "udp:" + target.host + ":" + std::to_string(target.port);
        session.peername = peer.data();
        // SNMPv3 finds the agent's engine ID with its first request instead of a blocking probe at open.
        session.flags |= SNMP_FLAGS_DONT_PROBE;
        void* opened = snmp_sess_open(&session);
        session.peername = nullptr;
        return opened;
    }
};

} // namespace

std::vector<PrinterReading> pollPrinters(const std::vector<PollTarget>& targets, const SnmpSettings& settings,
                                         std::int64_t now, const std::atomic<bool>* stop) {
    std::vector<PrinterReading> readings(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        readings[i].target = targets[i];
    if (targets.empty())
        return readings;

    std::lock_guard lock(pollMutex());
    initLibrary();
    // net-snmp keeps every SNMPv3 user it met with the keys of that time: a changed password must count.
    while (usmUser* user = usm_get_userList())
        usm_free_user(usm_remove_user(user));
    SessionTemplate proto(settings);

    const auto wave = std::chrono::milliseconds(settings.silenceMs());
    const std::size_t waves = (targets.size() + kMaxOpenSessions - 1) / kMaxOpenSessions;
    const auto deadline = Clock::now() + wave * static_cast<int>(waves) + std::chrono::seconds(1);

    std::deque<std::unique_ptr<Job>> jobs;
    std::vector<Job*> open;
    std::size_t next = 0;
    auto closeJob = [](Job& job) {
        if (job.session)
            snmp_sess_close(job.session);
        job.session = nullptr;
    };

    while (true) {
        // Fill the free places with the next targets.
        while (open.size() < kMaxOpenSessions && next < targets.size()) {
            auto job = std::make_unique<Job>();
            job->reading = &readings[next++];
            job->version = static_cast<int>(proto.session.version);
            job->session = proto.open(job->reading->target);
            if (job->session)
                send(*job);
            else
                finish(*job); // an address that cannot be used (a host name that does not resolve)
            if (job->step != Job::Step::Done)
                open.push_back(job.get());
            else
                closeJob(*job);
            jobs.push_back(std::move(job));
        }
        if (open.empty() || Clock::now() >= deadline || (stop && stop->load()))
            break;

        fd_set readable;
        FD_ZERO(&readable);
        int maxFd = 0;
        timeval wait{0, 100000}; // the stop flag is looked at ten times a second
        for (Job* job : open) {
            int fds = 0, block = 0;
            timeval t{};
            snmp_sess_select_info(job->session, &fds, &readable, &t, &block);
            maxFd = std::max(maxFd, fds);
            if (!block && timercmp(&t, &wait, <))
                wait = t;
        }
        const int ready = select(maxFd, &readable, nullptr, nullptr, &wait);
        for (Job* job : open) {
            if (ready > 0)
                snmp_sess_read(job->session, &readable);
            snmp_sess_timeout(job->session); // resends, and calls back those that went silent
            if (job->sendNext)
                send(*job);
            else if (!job->waiting && job->step != Job::Step::Done)
                finish(*job);
        }
        std::erase_if(open, [&](Job* job) {
            if (job->step != Job::Step::Done)
                return false;
            closeJob(*job);
            return true;
        });
    }
    // The deadline or the stop: what each printer answered so far stands.
    for (Job* job : open) {
        finish(*job);
        closeJob(*job);
    }
    for (PrinterReading& r : readings)
        if (r.answered)
            r.answeredAt = now;
    return readings;
}

} // namespace pt::snmp
