// mizzard: requests composed line by line on standard input, each sent to
// the agent and its whole answer printed (request id, error status and
// index, the bindings).
#include <arpa/inet.h>

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {"mizzard", "\n\n", {}, nullptr, true};

// One input line: 255 characters and the terminating zero; a longer line
// is read in parts of that size.
constexpr int line_size = 256;
constexpr int count_line_size = 128;

int request_type = SNMP_MSG_GET;

[[noreturn]] void quit(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    winsock_cleanup();
    std::exit(exit_success);
}

// The prompt, then one line into buf; end of input quits with the text of
// that prompt.
void ask(const char *prompt, char *buf, int size, const char *at_end = "Quitting,  Goodbye\n") {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    if (!std::fgets(buf, size, stdin))
        quit(at_end);
}

void strip_line_end(char *buf) {
    buf[std::strcspn(buf, "\n")] = '\0';
}

uint32_t unsigned32(const char *text, int base) {
    const unsigned long long v = std::strtoull(text, nullptr, base);
    // strtoull turns "-1" into its largest value: saturated, like any
    // number past 32 bits.
    return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

struct variable {
    oid_name name;
    u_char type = ASN_NULL;
    std::vector<u_char> value;
};

enum class entry { variable, empty, again };

template <typename T> void set_value(variable &v, u_char type, const T &value) {
    v.type = type;
    v.value.resize(sizeof value);
    std::memcpy(v.value.data(), &value, sizeof value);
}

// The value line of a SET, INFORM or TRAP2 binding; false when the value is
// refused and asked for again.
bool read_value(char letter, const char *text, variable &v) {
    switch (letter) {
    case 'i':
        set_value(v, ASN_INTEGER, leading_int32(text));
        return true;
    case 'u':
        set_value(v, ASN_GAUGE, unsigned32(text, 0));
        return true;
    case 't':
        set_value(v, ASN_TIMETICKS, unsigned32(text, 10));
        return true;
    case 'a': {
        const in_addr_t address = inet_addr(text);
        set_value(v, ASN_IPADDRESS, address);
        return true;
    }
    case 's':
        v.type = ASN_OCTET_STR;
        v.value.assign(text, text + std::strlen(text));
        return true;
    case 'x':
    case 'd': {
        size_t size = std::strlen(text) + 1;
        size_t len = 0;
        auto *buf = static_cast<u_char *>(varlune_malloc(size));
        if (!buf) {
            std::fputs("malloc failure\n", stdout);
            return false;
        }
        const int ok = letter == 'x' ? snmp_hex_to_binary(&buf, &size, &len, 1, text)
                                     : snmp_decimal_to_binary(&buf, &size, &len, 1, text);
        if (ok)
            v.value.assign(buf, buf + len);
        varlune_free(buf);
        if (!ok) {
            std::fputs(letter == 'x' ? "Bad value (need pairs of hex digits)\n"
                                     : "Bad value or no sub-identifier > 255\n",
                       stdout);
            return false;
        }
        v.type = ASN_OCTET_STR;
        return true;
    }
    case 'n':
        v.type = ASN_NULL;
        v.value.clear();
        return true;
    case 'o': {
        oid ids[VARLUNE_MAX_OID_LEN];
        size_t len = VARLUNE_MAX_OID_LEN;
        if (!read_objid(text, ids, &len)) {
            std::fputs("Unrecognised OID value\n", stdout);
            return false;
        }
        v.type = ASN_OBJECT_ID;
        const auto *bytes = reinterpret_cast<const u_char *>(ids);
        v.value.assign(bytes, bytes + len * sizeof(oid));
        return true;
    }
    default:
        return false;
    }
}

void toggle(int id, const char *what) {
    varlune_ds_toggle_boolean(VARLUNE_DS_LIBRARY_ID, id);
    std::printf("Turned %s %s\n", what,
                varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) > 0 ? "on" : "off");
}

void dollar_command(const char *line) {
    switch (std::toupper(static_cast<unsigned char>(line[1]))) {
    case 'G':
        request_type = SNMP_MSG_GET;
        std::fputs("Request type is Get Request\n", stdout);
        break;
    case 'N':
        request_type = SNMP_MSG_GETNEXT;
        std::fputs("Request type is Getnext Request\n", stdout);
        break;
    case 'S':
        request_type = SNMP_MSG_SET;
        std::fputs("Request type is Set Request\n", stdout);
        break;
    case 'B':
        request_type = SNMP_MSG_GETBULK;
        std::fputs("Request type is Bulk Request\n"
                   "Enter a blank line to terminate the list of non-repeaters\n"
                   "and to begin the repeating variables\n",
                   stdout);
        break;
    case 'I':
        request_type = SNMP_MSG_INFORM;
        std::fputs("Request type is Inform Request\n(Are you sending to the right port?)\n",
                   stdout);
        break;
    case 'T':
        request_type = SNMP_MSG_TRAP2;
        std::fputs("Request type is SNMPv2 Trap Request\n(Are you sending to the right port?)\n",
                   stdout);
        break;
    case 'D':
        toggle(VARLUNE_DS_LIB_DUMP_PACKET, "packet dump");
        break;
    case 'Q':
        if (line[2] == '\0')
            quit("Quitting,  Goodbye\n");
        if (std::toupper(static_cast<unsigned char>(line[2])) == 'P')
            toggle(VARLUNE_DS_LIB_QUICK_PRINT, "quick printing");
        break;
    default:
        std::fputs("Bad command\n", stdout);
        break;
    }
}

entry variable_dialogue(variable &v) {
    char line[line_size];
    ask("Variable: ", line, sizeof line, "Quitting,  Goobye\n");
    if (line[0] == '\n')
        return entry::empty;
    strip_line_end(line);
    if (line[0] == '$') {
        dollar_command(line);
        return entry::again;
    }
    if (!v.name.parse(line)) {
        snmp_perror(line);
        return entry::again;
    }
    if (request_type == SNMP_MSG_GET || request_type == SNMP_MSG_GETNEXT ||
        request_type == SNMP_MSG_GETBULK) {
        v.type = ASN_NULL;
        v.value.clear();
        return entry::variable;
    }
    char type_line[line_size];
    ask("Type [i|u|s|x|d|n|o|t|a]: ", type_line, sizeof type_line);
    const char letter = type_line[0];
    if (!std::strchr("iusxdnota", letter) || letter == '\0') {
        std::printf("bad type \"%c\", use \"i\", \"u\", \"s\", \"x\", \"d\", \"n\", \"o\", \"t\", "
                    "or \"a\".\n",
                    letter);
        return entry::again;
    }
    for (;;) {
        char value_line[line_size];
        ask("Value: ", value_line, sizeof value_line);
        strip_line_end(value_line);
        if (read_value(letter, value_line, v))
            return entry::variable;
    }
}

const char *command_kind(int command) {
    switch (command) {
    case SNMP_MSG_GET:
        return "Get Request";
    case SNMP_MSG_GETNEXT:
        return "Getnext Request";
    case SNMP_MSG_RESPONSE:
        return "Get Response";
    case SNMP_MSG_SET:
        return "Set Request";
    case SNMP_MSG_TRAP:
        return "Trap Request";
    case SNMP_MSG_GETBULK:
        return "Bulk Request";
    case SNMP_MSG_INFORM:
        return "Inform Request";
    case SNMP_MSG_TRAP2:
        return "SNMPv2 Trap Request";
    default:
        return nullptr;
    }
}

void print_answer(varlune_session *ss, const varlune_pdu &response) {
    if (request_type == SNMP_MSG_INFORM && response.errstat == SNMP_ERR_NOERROR) {
        std::fputs("Inform Acknowledged\n", stdout);
        return;
    }
    std::fputs("Received ", stdout);
    if (const char *kind = command_kind(response.command))
        std::printf("%s ", kind);
    snmp_sess_handle *handle = snmp_sess_pointer(ss);
    varlune_transport *transport = handle ? snmp_sess_transport(handle) : nullptr;
    if (transport && transport->f_format_address) {
        char *from = transport->f_format_address(transport, response.transport_data,
                                                 response.transport_data_length);
        std::printf("from %s\n", from ? from : "");
        varlune_free(from);
    } else
        std::fputs("from <UNKNOWN>\n", stdout);
    std::printf("requestid 0x%" PRIX32 " errstat 0x%" PRIX32 " errindex 0x%" PRIX32 "\n",
                static_cast<uint32_t>(response.reqid), static_cast<uint32_t>(response.errstat),
                static_cast<uint32_t>(response.errindex));
    if (response.errstat == SNMP_ERR_NOERROR) {
        for (const varlune_varbind *v = response.variables; v; v = v->next)
            print_variable(v->name, v->name_length, v);
        return;
    }
    std::printf("Error in packet.\nReason: %s\n", snmp_errstring(response.errstat));
    if (response.errindex != 0) {
        std::fputs("Failed object: ", stdout);
        if (const varlune_varbind *failed = varbind_at(response.variables, response.errindex))
            print_objid(failed->name, failed->name_length);
        std::fputs("\n", stdout);
    }
}

// The next request from the dialogue: the variables entered, or a copy of
// the last request when none was.
pdu_ptr collect(const pdu_ptr &last) {
    pdu_ptr request;
    int count = 0;
    int non_repeaters = -1;
    for (;;) {
        variable v;
        const entry e = variable_dialogue(v);
        if (e == entry::again)
            continue;
        if (e == entry::variable) {
            if (!request)
                request.reset(snmp_pdu_create(request_type));
            if (request)
                snmp_pdu_add_variable(request.get(), v.name.ids, v.name.len, v.type,
                                      v.value.empty() ? nullptr : v.value.data(), v.value.size());
            ++count;
            continue;
        }
        if (request_type == SNMP_MSG_GETBULK) {
            if (non_repeaters < 0) {
                non_repeaters = count;
                std::fputs("Now input the repeating variables\n", stdout);
                continue;
            }
            char line[count_line_size];
            ask("What repeat count? ", line, sizeof line);
            if (request) {
                request->errstat = non_repeaters;
                request->errindex = leading_int32(line);
            }
        }
        if (request)
            return request;
        if (last) {
            std::fputs("Resending last PDU.\n", stdout);
            return pdu_ptr(snmp_clone_pdu(last.get()));
        }
        std::fputs("No PDU to send.\n", stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    varlune_session templ;
    parse_command_line(tool, argc, argv, &templ, nullptr, nullptr);
    winsock_startup();
    session_ptr ss = open_session(tool.name, &templ);
    if (!ss) {
        winsock_cleanup();
        return exit_failure;
    }
    pdu_ptr last;
    for (;;) {
        pdu_ptr request = collect(last);
        if (!request)
            continue;
        last.reset(snmp_clone_pdu(request.get()));
        if (request_type == SNMP_MSG_TRAP2) {
            if (snmp_send(ss.get(), request.get()) == 0)
                snmp_sess_perror(tool.name, ss.get());
            else
                (void)request.release(); // the library frees a sent request
            continue;
        }
        exchange answer = send_request(ss.get(), std::move(request));
        if (answer.status == STAT_TIMEOUT)
            std::printf("Timeout: No Response from %s\n", templ.peername ? templ.peername : "");
        else if (answer.status != STAT_SUCCESS)
            snmp_sess_perror(tool.name, ss.get());
        else
            print_answer(ss.get(), *answer.response);
        std::fflush(stdout);
    }
}
