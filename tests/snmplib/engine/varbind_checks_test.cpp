// The SET value checks: each check against varbinds of the right and wrong
// type, length and value, as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/pdu.h>
#include <varlune/varbind_checks.h>

namespace {

// A varbind as the decoder leaves it: a type, and a value of some octets.
struct TestVarbind {
    // Value-initialised, so the fields the constructor leaves alone are zero or null.
    varlune_varbind vb{};
    // Owns the octets vb.val.string points at. Resizing or replacing it after construction would
    // leave that pointer dangling.
    std::vector<u_char> value;

    TestVarbind(u_char type, std::vector<u_char> bytes) : value(std::move(bytes)) {
        vb.type = type;
        // data() of an empty vector may be null, so a zero-length value points at vb.buf instead.
        // That keeps "no octets" apart from "no pointer", which IntegerWithoutValueIsNotRead sets
        // up by hand.
        vb.val.string = value.empty() ? vb.buf : value.data();
        vb.val_len = value.size();
    }
    // The value pointer points into the object itself: never copied.
    TestVarbind(const TestVarbind &) = delete;
    TestVarbind &operator=(const TestVarbind &) = delete;
};

// Copies the integer in host byte order, as a decoded value and not as BER contents: -1 becomes
// four 0xff octets.
std::vector<u_char> int32_bytes(int32_t v) {
    std::vector<u_char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

TestVarbind integer(int32_t v) {
    // The braced return builds the object directly in the caller's storage. Returning a named
    // local would not compile, because the class can be neither copied nor moved.
    return {static_cast<u_char>(ASN_INTEGER), int32_bytes(v)};
}

// The 0x11 octets are filler. Use this for cases that type or length decides; where the value
// itself matters, integer() supplies a real one. The cast is needed because braces refuse to
// narrow unsigned to u_char.
TestVarbind of_type(unsigned type, size_t length) {
    return {static_cast<u_char>(type), std::vector<u_char>(length, 0x11)};
}

// Takes a count of sub-identifiers, while val_len counts octets: with an eight-byte oid, 3
// sub-identifiers give a length of 24.
TestVarbind object_id(size_t subids) {
    return of_type(ASN_OBJECT_ID, subids * sizeof(oid));
}

using Check = std::function<int(const varlune_varbind *)>;

// Brings checks with different parameters to one shape, a function of the varbind alone. Further
// arguments are fixed inside the lambdas.
struct NamedCheck {
    const char *name;
    Check check;
};

// The limits bound here decide the results expected in TypeLengthAndValue: size 3, range -5 to 5,
// old status 0. Four octets fail "max_size" because 4 > 3, so changing a limit means changing its
// rows too. The null test walks the whole table, so a new entry must also answer SNMP_ERR_GENERR
// for a null varbind.
const NamedCheck checks[] = {
    {"type", [](const varlune_varbind *v) { return varlune_check_vb_type(v, ASN_OCTET_STR); }},
    {"size", [](const varlune_varbind *v) { return varlune_check_vb_size(v, 3); }},
    {"max_size", [](const varlune_varbind *v) { return varlune_check_vb_max_size(v, 3); }},
    {"type_and_size",
     [](const varlune_varbind *v) { return varlune_check_vb_type_and_size(v, ASN_OCTET_STR, 3); }},
    {"type_and_max_size",
     [](const varlune_varbind *v) {
         return varlune_check_vb_type_and_max_size(v, ASN_OCTET_STR, 3);
     }},
    {"int", varlune_check_vb_int},
    {"uint", varlune_check_vb_uint},
    {"int_range", [](const varlune_varbind *v) { return varlune_check_vb_int_range(v, -5, 5); }},
    {"truthvalue", varlune_check_vb_truthvalue},
    {"oid", varlune_check_vb_oid},
    {"rowstatus_value", varlune_check_vb_rowstatus_value},
    {"rowstatus", [](const varlune_varbind *v) { return varlune_check_vb_rowstatus(v, 0); }},
};

Check check_named(const std::string &name) {
    for (const NamedCheck &c : checks)
        if (name == c.name)
            return c.check;
    // A mistyped name fails the test but still yields something callable, since calling an empty
    // std::function would throw. The -1 it answers equals none of the expected codes.
    ADD_FAILURE() << "no check " << name;
    return [](const varlune_varbind *) { return -1; };
}

TEST(VarbindChecks, NullVarbindIsAGeneralErrorEverywhere) {
    for (const NamedCheck &c : checks)
        EXPECT_EQ(c.check(nullptr), SNMP_ERR_GENERR) << c.name;
}

// Holds a TestVarbind and so cannot be copied either: rows are built in place in the array and
// loops must take them by reference.
struct Case {
    const char *check;
    TestVarbind var;
    int expected;
};

TEST(VarbindChecks, TypeLengthAndValue) {
    // In the rows below, type, length and value are expected error codes, not fields of the
    // varbind.
    constexpr int ok = SNMP_ERR_NOERROR, type = SNMP_ERR_WRONGTYPE, length = SNMP_ERR_WRONGLENGTH,
                  value = SNMP_ERR_WRONGVALUE, inconsistent = SNMP_ERR_INCONSISTENTVALUE;
    // Rows with more than one fault pin down which error wins: type before length, length before
    // value, value before consistency with the old status. For example, "int_range" on a one-octet
    // integer expects the length error, although its filler 0x11 is 17 and also out of range.
    const Case cases[] = {
        {"type", of_type(ASN_OCTET_STR, 9), ok},
        {"type", of_type(ASN_OBJECT_ID, 3), type},
        {"size", of_type(ASN_INTEGER, 3), ok}, // the size alone, whatever the type
        {"size", of_type(ASN_OCTET_STR, 2), length},
        {"size", of_type(ASN_OCTET_STR, 4), length},
        {"max_size", of_type(ASN_OCTET_STR, 0), ok},
        {"max_size", of_type(ASN_OCTET_STR, 3), ok},
        {"max_size", of_type(ASN_OCTET_STR, 4), length},
        {"type_and_size", of_type(ASN_OCTET_STR, 3), ok},
        {"type_and_size", of_type(ASN_OCTET_STR, 4), length},
        {"type_and_size", of_type(ASN_INTEGER, 4), type}, // the type is checked first
        {"type_and_max_size", of_type(ASN_OCTET_STR, 2), ok},
        {"type_and_max_size", of_type(ASN_OCTET_STR, 4), length},
        {"type_and_max_size", of_type(ASN_OPAQUE, 9), type},

        {"int", integer(-1), ok},
        {"int", of_type(ASN_OCTET_STR, 4), type},
        {"int", of_type(ASN_INTEGER, 2), length},
        {"int", of_type(ASN_INTEGER, 8), length},
        {"int", of_type(ASN_UNSIGNED, 4), type},
        {"uint", of_type(ASN_UNSIGNED, 4), ok},
        {"uint", of_type(ASN_COUNTER, 4), type},
        {"uint", of_type(ASN_INTEGER, 4), type},
        {"uint", of_type(ASN_UNSIGNED, 5), length},

        {"int_range", integer(-5), ok},
        {"int_range", integer(5), ok},
        {"int_range", integer(0), ok},
        {"int_range", integer(-6), value},
        {"int_range", integer(6), value},
        {"int_range", integer(INT32_MIN), value}, // signed comparison, not unsigned
        {"int_range", of_type(ASN_INTEGER, 1), length},
        {"int_range", of_type(ASN_GAUGE, 4), type},

        {"truthvalue", integer(1), ok},
        {"truthvalue", integer(2), ok},
        {"truthvalue", integer(0), value},
        {"truthvalue", integer(3), value},
        {"truthvalue", of_type(ASN_OCTET_STR, 4), type},
        {"truthvalue", of_type(ASN_INTEGER, 3), length},

        {"oid", object_id(0), ok},
        {"oid", object_id(VARLUNE_MAX_OID_LEN), ok},
        {"oid", object_id(VARLUNE_MAX_OID_LEN + 1), length},
        {"oid", of_type(ASN_OCTET_STR, 8), type},

        {"rowstatus_value", integer(0), ok},
        {"rowstatus_value", integer(1), ok},
        {"rowstatus_value", integer(2), ok},
        {"rowstatus_value", integer(3), value},
        {"rowstatus_value", integer(4), ok},
        {"rowstatus_value", integer(5), ok},
        {"rowstatus_value", integer(6), ok},
        {"rowstatus_value", integer(7), value},
        {"rowstatus_value", integer(-1), value},
        {"rowstatus_value", of_type(ASN_OCTET_STR, 4), type},
        {"rowstatus_value", of_type(ASN_INTEGER, 2), length},

        // Old status 0: no row yet.
        {"rowstatus", integer(SNMP_ROW_CREATEANDGO), ok},
        {"rowstatus", integer(SNMP_ROW_CREATEANDWAIT), ok},
        {"rowstatus", integer(SNMP_ROW_ACTIVE), inconsistent},
        {"rowstatus", integer(SNMP_ROW_NOTREADY), value}, // the value check comes first
        {"rowstatus", integer(0), value},
        {"rowstatus", of_type(ASN_OCTET_STR, 4), type},
    };
    for (const Case &c : cases) {
        const varlune_varbind &vb = c.var.vb;
        // The type is cast to int because a u_char would print as a character. std::dec follows
        // because std::hex sticks to the stream and would also turn the length into hex.
        EXPECT_EQ(check_named(c.check)(&vb), c.expected)
            << c.check << " of type 0x" << std::hex << int(vb.type) << std::dec << ", "
            << vb.val_len << " octets";
    }
}

// Calls the check directly, since the "rowstatus" table entry fixes the old status at 0. The rows
// show that an existing row cannot be created again, that a not-ready row cannot be made active,
// and that destroy is accepted even when there is no row.
TEST(VarbindChecks, RowStatusAgainstTheOldStatus) {
    struct {
        int old_status, new_value, expected;
    } const cases[] = {
        {SNMP_ROW_ACTIVE, SNMP_ROW_CREATEANDGO, SNMP_ERR_INCONSISTENTVALUE},
        {SNMP_ROW_ACTIVE, SNMP_ROW_NOTINSERVICE, SNMP_ERR_NOERROR},
        {SNMP_ROW_NOTINSERVICE, SNMP_ROW_ACTIVE, SNMP_ERR_NOERROR},
        {SNMP_ROW_NOTREADY, SNMP_ROW_ACTIVE, SNMP_ERR_INCONSISTENTVALUE},
        {SNMP_ROW_ACTIVE, SNMP_ROW_DESTROY, SNMP_ERR_NOERROR},
        {SNMP_ROW_NONEXISTENT, SNMP_ROW_DESTROY, SNMP_ERR_NOERROR},
    };
    for (const auto &c : cases) {
        // A named local, so that the varbind and the octets it points at outlive the call.
        TestVarbind var = integer(c.new_value);
        EXPECT_EQ(varlune_check_vb_rowstatus(&var.vb, c.old_status), c.expected)
            << c.old_status << " -> " << c.new_value;
    }
}

TEST(VarbindChecks, IntegerWithoutValueIsNotRead) {
    // Four octets claimed, none carried: refused, not read through null.
    TestVarbind var = integer(1);
    // val_len stays 4, so the type and length tests still pass. The value 1 is one that int_range,
    // truthvalue and rowstatus_value accept when it can be read, so their refusal below comes from
    // the missing pointer.
    var.vb.val.string = nullptr;
    EXPECT_EQ(varlune_check_vb_int(&var.vb), SNMP_ERR_NOERROR) << "type and length only";
    // These four need the value itself, and answer with the general error rather than a
    // wrong-value one.
    for (const char *name : {"int_range", "truthvalue", "rowstatus_value", "rowstatus"})
        EXPECT_EQ(check_named(name)(&var.vb), SNMP_ERR_GENERR) << name;
}

} // namespace
