// URI references resolved against a base: the reference resolution examples of RFC 3986
// (normal and abnormal ones) and the forms media servers send in their resources.
#include "utils/UriReference.h"

#include <gtest/gtest.h>

namespace {

using qnd_upnp::utils::UriReference;

// Runs a table of base, reference and expected target through UriReference::Resolve. One loop
// drives the rows: a row with a target expects true and that exact text, a row with a null target
// expects false and an output string left as it was. A trace naming base and reference ties a
// failed check to its row.
struct Row {
    const char* base;
    const char* reference;
    const char* target;  // nullptr: refused
};

// Excess ".." segments are dropped at the root: "../../../g" against /b/c/ climbs three levels
// where only two exist and still gives /g. A reference with its own scheme is returned as written,
// so "http:g" is not merged with the base although the schemes match.
const Row kRows[] = {
    // RFC 3986, 5.4.1 and 5.4.2
    {"http://a/b/c/d;p?q", "g:h", "g:h"},
    {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
    {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "/g", "http://a/g"},
    {"http://a/b/c/d;p?q", "//g", "http://g"},
    {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
    {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
    {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
    {"http://a/b/c/d;p?q", "g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
    {"http://a/b/c/d;p?q", "..", "http://a/b/"},
    {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
    {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
    {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
    {"http://a/b/c/d;p?q", "g.", "http://a/b/c/g."},
    {"http://a/b/c/d;p?q", "./g/.", "http://a/b/c/g/"},
    {"http://a/b/c/d;p?q", "g/../h", "http://a/b/c/h"},
    {"http://a/b/c/d;p?q", "g?y/./x", "http://a/b/c/g?y/./x"},
    {"http://a/b/c/d;p?q", "http:g", "http:g"},
    // what servers send
    {"http://10.0.0.5:8200/rootDesc.xml", "media/x.mp3", "http://10.0.0.5:8200/media/x.mp3"},
    {"http://10.0.0.5:8200/rootDesc.xml", "/media/x.mp3", "http://10.0.0.5:8200/media/x.mp3"},
    {"http://10.0.0.5:8200", "media/x.mp3", "http://10.0.0.5:8200/media/x.mp3"},
    {"http://10.0.0.5:8200/", "https://cdn.example/a?b=1&c=2", "https://cdn.example/a?b=1&c=2"},
    {"http://10.0.0.5:8200/", "rtsp://10.0.0.5:554/live", "rtsp://10.0.0.5:554/live"},
    {"http://10.0.0.5:8200/dev/desc.xml", "HTTP://10.0.0.6/x", "HTTP://10.0.0.6/x"},
    {"http://10.0.0.5:8200/", "", nullptr},
    {"/no/scheme", "x", nullptr},
};

TEST(UriReference, ResolvesAsRfc3986) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.base) + " + " + row.reference);
        // The preset value makes a refused row prove that Resolve did not write to its output.
        std::string out = "untouched";
        EXPECT_EQ(row.target != nullptr, UriReference::Resolve(row.base, row.reference, out));
        EXPECT_EQ(row.target ? row.target : "untouched", out);
    }
}

}  // namespace
