/*
 * Runs SOAP error answers through two levels of error reading and compares both with one table
 * row. The lower level extracts the body's content with GetXMLFromSoap and reads it with
 * GetErrCodeDescription, which may leave its outputs untouched. The upper level,
 * GetActionErrorResult, takes the HTTP status with the whole body and yields an error for each
 * row, falling back where the fault has none. Answers are either recorded or built in place, many
 * of them by Fault.
 */
#include "control/CPUtils.h"

#include "platform/LogCapture.h"
#include "tests/control/CPUtilsTestData.h"

#include <gtest/gtest.h>

#include <string>

using namespace qnd_upnp::cp_utils;

namespace {

// A UPnP fault in the usual shape, with the prefixes and the errorCode text given.
std::string Fault(const std::string& env, const std::string& upnp, const std::string& code,
                  const std::string& description) {
    // An empty prefix drops the colon as well: "s" gives "s:Envelope xmlns:s=", while "" gives
    // "Envelope xmlns=", the default namespace. Code and description are inserted unescaped, so
    // they must already be valid XML text.
    const std::string e = env.empty() ? "" : env + ":";
    const std::string u = upnp.empty() ? "" : upnp + ":";
    return "<?xml version=\"1.0\"?>\n<" + e + "Envelope xmlns" + (env.empty() ? "" : ":" + env) +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\">\n  <" + e + "Body>\n    <" + e +
           "Fault>\n      <faultcode>" + e +
           "Client</faultcode>\n      <faultstring>UPnPError"
           "</faultstring>\n      <detail>\n        <" +
           u + "UPnPError xmlns" + (upnp.empty() ? "" : ":" + upnp) +
           "=\"urn:schemas-upnp-org:control-1-0\">\n" + "          <" + u + "errorCode>" + code +
           "</" + u + "errorCode>\n          <" + u + "errorDescription>" + description + "</" + u +
           "errorDescription>\n        </" + u + "UPnPError>\n      </detail>\n    </" + e +
           "Fault>\n  </" + e + "Body>\n</" + e + "Envelope>\n";
}

// A row holds two expectations for the same answer. faultResult, code and description belong to
// the lower level and may say that nothing was found; errorCode and errorDescription are what a
// caller finally gets.
struct FaultRow {
    const char* label;
    std::string fixture;  // a recorded answer under data/, or "" for `body`
    int status;           // of a synthetic answer
    std::string body;
    int faultResult;          // GetErrCodeDescription on the body element; -1: no body element
    int code;                 // -1: left as it was
    const char* description;  // "-": none written
    int errorCode;            // GetActionErrorResult
    const char* errorDescription;
};

// Prints the label in place of the whole row when a test fails.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.label;
}

class FaultCorpus : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultCorpus, CodeAndDescription) {
    const FaultRow& row = GetParam();
    // Starts from the row's own status and body; a named fixture replaces both, so the 0 and "" in
    // the recorded rows are not used.
    qnd_test::RecordedAnswer answer{row.status, row.body};
    if (!row.fixture.empty()) {
        answer = qnd_test::ReadRecordedAnswer(row.fixture);
        // Status 0 marks an unreadable fixture. The check stays inside this branch because one
        // synthetic row uses status 0 on purpose.
        ASSERT_NE(0, answer.status) << "fixture " << row.fixture << " unreadable";
    }

    std::string xml;
    const int extracted = GetXMLFromSoap(answer.body, xml);
    // A negative faultResult means that extraction itself must fail, so there is no XML to hand to
    // GetErrCodeDescription.
    if (row.faultResult < 0) {
        EXPECT_EQ(1, extracted);
    } else {
        ASSERT_EQ(0, extracted);
        // The start value shows whether a code was written at all: a fault with an unusable code
        // must leave -1 here.
        int code = -1;
        boost::shared_ptr<std::string> description;
        EXPECT_EQ(row.faultResult, GetErrCodeDescription(xml, code, description));
        EXPECT_EQ(row.code, code);
        // A null pointer means that no description was found, which differs from an empty one: the
        // row with code 720 expects "", not "-".
        EXPECT_EQ(row.description, description ? *description : std::string("-"));
    }

    // Whatever the body, the answer yields an error to report.
    int errorCode = -1;
    std::string errorDescription = "-";
    // The result is 0 just when the fault gave a code. With 1 the outputs are filled all the same:
    // code 7O1 in a 500 answer gives 500 and "Action Failed".
    EXPECT_EQ(row.code >= 0 ? 0 : 1,
              GetActionErrorResult(answer.status, answer.body, errorCode, errorDescription));
    EXPECT_EQ(row.errorCode, errorCode);
    EXPECT_EQ(row.errorDescription, errorDescription);
}

// These answers show that devices disagree: a wrong control path brings a proper 402 fault from
// one and an HTML page from another. The page has no SOAP body, so its HTTP status 404 becomes the
// error code.
INSTANTIATE_TEST_SUITE_P(
    Recorded, FaultCorpus,
    ::testing::Values(
        FaultRow{"minidlna no such object", "faults/minidlna-no-such-object.http", 0, "", 0, 701,
                 "No such object error", 701, "No such object error"},
        FaultRow{"minidlna invalid action", "faults/minidlna-invalid-action.http", 0, "", 0, 401,
                 "Invalid Action", 401, "Invalid Action"},
        FaultRow{"minidlna invalid args", "faults/minidlna-invalid-args.http", 0, "", 0, 402,
                 "Invalid Args", 402, "Invalid Args"},
        FaultRow{"minidlna wrong control path", "faults/minidlna-wrong-path.http", 0, "", 0, 402,
                 "Invalid Args", 402, "Invalid Args"},
        FaultRow{"gerbera no such object", "faults/gerbera-no-such-object.http", 0, "", 0, 501,
                 "Action Failed", 501, "Action Failed"},
        FaultRow{"gerbera invalid action", "faults/gerbera-invalid-action.http", 0, "", 0, 501,
                 "Action Failed", 501, "Action Failed"},
        FaultRow{"gerbera invalid args", "faults/gerbera-invalid-args.http", 0, "", 0, 501,
                 "Action Failed", 501, "Action Failed"},
        FaultRow{"gerbera wrong control path (HTML 404)", "faults/gerbera-wrong-path.http", 0, "",
                 -1, -1, "-", 404, "Action Failed"},
        FaultRow{"gmediarender invalid instance", "faults/gmediarender-invalid-instance.http", 0,
                 "", 0, 501, "Playing failed", 501, "Playing failed"},
        FaultRow{"gmediarender invalid action", "faults/gmediarender-invalid-action.http", 0, "", 0,
                 501, "Action Failed", 501, "Action Failed"}));

// The code may have blanks around it, so " \t710\r\n " is 710, but a letter or a number beyond int
// (99999999999 exceeds 2147483647) is refused. Without a code the HTTP status steps in, and with
// status 0 or 200 it is 501. A missing or empty description becomes "Action Failed", while one
// without a code is kept ("Busy"). The lower-case body of an HTML page does not count as a SOAP
// body.
INSTANTIATE_TEST_SUITE_P(
    Synthetic, FaultCorpus,
    ::testing::Values(
        FaultRow{"SOAP-ENV prefix, prefixed UPnPError", "", 500,
                 Fault("SOAP-ENV", "u", "718", "Invalid InstanceID"), 0, 718, "Invalid InstanceID",
                 718, "Invalid InstanceID"},
        FaultRow{"upper-case S prefix", "", 500, Fault("S", "", "714", "Illegal MIME-type"), 0, 714,
                 "Illegal MIME-type", 714, "Illegal MIME-type"},
        FaultRow{"no prefix at all", "", 500, Fault("", "", "402", "Invalid Args"), 0, 402,
                 "Invalid Args", 402, "Invalid Args"},
        FaultRow{"blanks around the code", "", 500, Fault("s", "", " \t710\r\n ", "Seek mode"), 0,
                 710, "Seek mode", 710, "Seek mode"},
        FaultRow{"code with a letter O", "", 500, Fault("s", "", "7O1", "No such object"), 0, -1,
                 "-", 500, "Action Failed"},
        FaultRow{"code too big for an int", "", 500, Fault("s", "", "99999999999", "x"), 0, -1, "-",
                 500, "Action Failed"},
        FaultRow{"empty description", "", 500, Fault("s", "", "720", ""), 0, 720, "", 720,
                 "Action Failed"},
        FaultRow{"fault without detail", "", 500,
                 "<s:Envelope><s:Body><s:Fault><faultcode>s:Server</faultcode><faultstring>"
                 "Busy</faultstring></s:Fault></s:Body></s:Envelope>",
                 0, -1, "-", 500, "Action Failed"},
        FaultRow{"description without code", "", 500,
                 "<s:Body><s:Fault><detail><UPnPError><errorDescription>Busy</errorDescription>"
                 "</UPnPError></detail></s:Fault></s:Body>",
                 0, -1, "Busy", 500, "Busy"},
        FaultRow{"HTML 500", "", 500, "<html><body>Internal Server Error</body></html>", -1, -1,
                 "-", 500, "Action Failed"},
        FaultRow{"empty 503", "", 503, "", -1, -1, "-", 503, "Action Failed"},
        FaultRow{"fault element without children", "", 500, "<s:Body><s:Fault/></s:Body>", 1, -1,
                 "-", 500, "Action Failed"},
        FaultRow{"unparsable fault", "", 500, "<s:Body><s:Fault><detail></s:Fault></s:Body>", 1, -1,
                 "-", 500, "Action Failed"},
        FaultRow{"no status", "", 0, "garbage", -1, -1, "-", 501, "Action Failed"},
        FaultRow{"success status without fault", "", 200, "<s:Body><u:XResponse/></s:Body>", 1, -1,
                 "-", 501, "Action Failed"}));

TEST(FaultCorpus, RefusalsAreLogged) {
    // Both outputs are shared by the three rows and checked after the loop, so a write by one
    // refusal would show there.
    int code = -1;
    boost::shared_ptr<std::string> description;
    // The third row has its errorCode directly under the fault, without a detail element. The
    // message about an invalid string shows that it was found there and then rejected.
    const struct {
        std::string xml;
        const char* logged;
    } rows[] = {
        {"", "GetErrCodeDescription :: xmldata is empty"},
        {"<s:Fault><detail></s:Fault>", "XML Parsing Failed"},
        {"<s:Fault><errorCode>7O1</errorCode></s:Fault>",
         "Input errorCode string was not valid!!!"},
    };
    for (const auto& row : rows) {
        // A capture scope of its own for each row keeps the checks apart, so a message belongs to
        // the call just made.
        qnd_platform::LogCaptureScope capture;
        GetErrCodeDescription(row.xml, code, description);
        EXPECT_TRUE(qnd_platform::CapturedLogContains(row.logged)) << row.xml;
    }
    EXPECT_EQ(-1, code);
    EXPECT_FALSE(description);
}

}  // namespace
