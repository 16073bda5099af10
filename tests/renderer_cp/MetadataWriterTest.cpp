// The DIDL-Lite documents of the renderer control point: awkward titles (control characters
// among them) and values read back the same by the system's XML layer and by python's strict
// parser, for every writer; the exact pieces the writers promise (formed protocolInfo, blanks
// of absent attributes, album art, thumbnails, subtitles, server identity); and the small
// helpers beside them.
#include "renderer_cp/DidlLiteWriter.h"
#include "renderer_cp/Mrcp.h"
#include "renderer_cp/MrcpUtils.h"
#include "tests/renderer_cp/DidlReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using lontavo::mrcp::ContentMetaData;
using lontavo::profile_utils::Attribute;
using lontavo::profile_utils::Item;
using lontavo::profile_utils::ItemRes;
using lontavo::profile_utils::MediaItem;
using lontavo::profile_utils::PlayItem;
using qnd_test::DidlDocument;
using qnd_test::DidlItem;

// Fixture for tests that build a record, hand it to a writer and look at the resulting text,
// either as raw text where blanks and order count or through the two DIDL readers where values
// count. The tests share no members; what can outlast a test is the Mrcp singleton.
class MetadataWriterTest : public ::testing::Test {
  protected:
    // The user agent set on the singleton serves as a fallback friendly name in the documents, so
    // the instance is dropped after a test to keep one test's agent out of the next one's output.
    void TearDown() override { lontavo::mrcp::Mrcp::DestroyInstance(); }
};

// The baseline record that tests reshape: one resource with protocolInfo, size and duration set,
// and resolution, bitrate and importUri left unset. The expected texts further down rely on
// exactly this split, and the "&" in the URI makes an unescaped URI show up as a document that
// does not parse.
MediaItem AudioItem(std::string const& title) {
    MediaItem item;
    item.item_type = Item::AUDIO;
    item.objectID = "64$1$3";
    item.parentID = "64$1";
    item.title = title;
    item.upnp_class = "object.item.audioItem.musicTrack";
    item.date = "2021-04-01";
    ItemRes res;
    res.protocolInfo = "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01";
    res.uri = "http://10.60.0.2:8200/MediaItems/3.mp3?tag=a&b";
    res.size = 4200;
    res.duration = "0:03:10.000";
    item.resources.push_back(res);
    return item;
}

// The title of the first item as both readers read the document; both must parse it.
std::vector<std::string> TitlesReadBack(std::string const& document) {
    std::vector<std::string> titles;
    // Both readers run before the first pass of the loop, so the result holds two titles, the XML
    // layer's first and python's second. A failed read contributes "?", which keeps items[0] from
    // being touched on an empty list and makes the caller's comparison fail as well.
    for (DidlDocument const& read :
         {qnd_test::ReadDidlWithXmlLayer(document), qnd_test::ReadDidlWithPython(document)}) {
        EXPECT_TRUE(read.ok) << read.error << "\n" << document;
        EXPECT_FALSE(read.items.empty());
        titles.push_back(read.ok && !read.items.empty() ? read.items[0].Text("dc:title") : "?");
    }
    return titles;
}

// One row of the writer table: a label for the trace and a function that wraps a title in a
// complete document. Rows that leave out the last field get true, so a writer that keeps long
// titles whole has to say so.
struct Writer {
    const char* what;
    std::function<std::string(std::string const& title)> write;
    bool cuts_long_titles = true;  // media-server items keep what the property check allows
};

TEST_F(MetadataWriterTest, AwkwardTitlesReadBackUnchangedFromEveryWriter) {
    std::string long_title;
    // The running number makes the repeats differ, so a cut title that lost or repeated a part in
    // the middle would not pass as a prefix. The loop overshoots 1000 and the resize trims it to
    // exactly that length.
    for (int i = 0; long_title.size() < 1000; ++i)
        long_title += "Salt & Pepper " + std::to_string(i) + " ";
    long_title.resize(1000);
    // Control characters that XML does not allow are left out; tab, line feed and carriage
    // return stay.
    const std::vector<std::string> titles = {"Tom & Jerry", "He said \"hi\" & 'bye'",
                                             "<b>1 < 2 > 0</b>", u8"Café Ñandú — 東京",
                                             "A\x01" "B\x1F" "C\tD", long_title};
    // What a reader should get back for a title. The cast matters where char is signed: the bytes
    // of UTF-8 text above 127 would otherwise be negative and be dropped as control characters.
    // "A\x01" "B\x1F" "C\tD" becomes "ABC", a tab and "D"; that literal is written in pieces
    // because B and C are hex digits and would be read as part of the escapes.
    auto allowed = [](std::string text) {
        std::string kept;
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 32 || c == '\t' || c == '\n' || c == '\r')
                kept.push_back(c);
        return kept;
    };
    const Writer writers[] = {
        {"one item",
         [](std::string const& title) {
             // EXPECT rather than ASSERT, here and in the other writers: ASSERT returns without a
             // value, which a function returning a string does not allow. A failing writer
             // therefore still hands its text on to the readers.
             std::string out;
             EXPECT_EQ(0, lontavo::mrcp::CreateMetaData(AudioItem(title), out));
             return out;
         }},
        {"a list",
         [](std::string const& title) {
             std::string out;
             // The title under test has to go first, because TitlesReadBack looks at the first
             // item. The second item makes the writer join two items in one document.
             EXPECT_EQ(0, lontavo::mrcp::CreateMetaData(
                              std::list<MediaItem>{AudioItem(title), AudioItem("second")}, out));
             return out;
         }},
        {"with the server's identity",
         [](std::string const& title) {
             // The markup in the server name, the icon URI and the title meets in one document
             // here. Just the title is compared; the other values matter through well-formedness,
             // since a bare "&" or "<" in one of them makes both reads fail.
             PlayItem play;
             play.server_name = "Den & Attic <NAS>";
             play.server_icons.push_back(
                 {"image/png", "http://10.60.0.2:8200/icon?s=48&f=png", "48", "48", "24"});
             play.items.push_back(AudioItem(title));
             lontavo::mrcp::CaptionUris captions = {
                 {"srt", "http://10.60.0.1:3434/subtitle_1.srt"}};
             std::string out;
             EXPECT_EQ(0, lontavo::mrcp::CreateMetaDataWithDmsIcon(play, captions, out));
             return out;
         }},
        {"local content",
         [](std::string const& title) {
             ContentMetaData content;
             content.uri = "http://10.60.0.1:3434/1234567";
             content.mime_type = "audio/mpeg";
             content.title = title;
             content.upnp_class = "object.item.audioItem.musicTrack";
             // Album texts and the art URI carry markup for the same reason: they are not compared
             // in this test, but left unescaped they would make the document unreadable.
             content.album = {"Ann & Bo", "Jazz & Blues", "2020", "0:01:00", "Live <at> Home"};
             content.captions = {{"smi", "http://10.60.0.1:3434/subtitle_2.smi"}};
             content.album_art_uri = "http://10.60.0.1:3434/99?x=1&y=2";
             std::string out;
             lontavo::mrcp::CreateContentMetaData(content, out);
             return out;
         },
         false},
    };
    for (Writer const& writer : writers) {
        SCOPED_TRACE(writer.what);
        for (std::string const& title : titles) {
            SCOPED_TRACE(title.substr(0, 40));
            const std::string document = writer.write(title);
            for (std::string const& read : TitlesReadBack(document)) {
                // Of the titles just the 1000-byte one reaches 200 bytes, so the cut is checked
                // for that title alone, and for the writers that cut. Local content must give back
                // its full 1000 bytes.
                if (title.size() < 200 || !writer.cuts_long_titles) {
                    EXPECT_EQ(allowed(title), read);
                } else {
                    // Cut to the property's limit, escaped, never inside an entity.
                    std::string escaped;
                    // The limit applies to the escaped form, so the title that was read is escaped
                    // once more to measure it. Ten repeats of 20 escaped bytes and two of 21 make
                    // 242; the 14 bytes left up to 256 hold "Salt &amp; Pep", so a title filled to
                    // the limit reads back as 204 characters.
                    lontavo::mrcp::EscapeMetaDataValue(1, read, escaped);
                    EXPECT_LE(escaped.size(), 256u);
                    // The lower bound catches a writer that cuts far too early, for instance by
                    // dropping a whole repeat or more; the slack allows for an entity that no
                    // longer fits.
                    EXPECT_GT(escaped.size(), 240u);
                    EXPECT_EQ(title.substr(0, read.size()), read);
                }
            }
        }
    }
}

TEST_F(MetadataWriterTest, ValuesOfRecordsReadBackAsGiven) {
    // URIs, names and album texts with markup characters land intact where a renderer reads
    // them: element texts and attribute values of a well-formed document.
    PlayItem play;
    play.server_name = "Den & Attic <NAS>";
    play.server_icons.push_back(
        {"image/png", "http://10.60.0.2:8200/icon?s=48&f=png", "48", "48", "24"});
    MediaItem item = AudioItem("Blue");
    item.properties.push_back({"upnp:artist", "Simon & Garfunkel"});
    // A name with a blank in it cannot be an XML element name. The property has to be left out
    // entirely, as writing it would spoil the document for the whole item.
    item.properties.push_back({"bad name", "dropped"});
    play.items.push_back(item);
    std::string out;
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaDataWithDmsIcon(play, {}, out));
    for (DidlDocument const& read :
         {qnd_test::ReadDidlWithXmlLayer(out), qnd_test::ReadDidlWithPython(out)}) {
        // ASSERT, because the lines below index into the items and would read past an empty list
        // after a failed parse.
        ASSERT_TRUE(read.ok) << read.error << "\n" << out;
        ASSERT_EQ(1u, read.items.size());
        DidlItem const& first = read.items[0];
        EXPECT_EQ("64$1$3", first.attributes.at("id"));
        EXPECT_EQ("Simon & Garfunkel", first.Text("upnp:artist"));
        EXPECT_TRUE(first.All("bad name").empty());
        ASSERT_EQ(1u, first.All("res").size());
        EXPECT_EQ("http://10.60.0.2:8200/MediaItems/3.mp3?tag=a&b", first.Text("res"));
        EXPECT_EQ("4200", first.All("res")[0].attributes.at("size"));
        // The elements beside the item are the server's identity, and their order is part of the
        // check: the icon first, then the friendly name.
        ASSERT_EQ(2u, read.others.size());
        EXPECT_EQ("qor:deviceIcon", read.others[0].name);
        EXPECT_EQ("http://10.60.0.2:8200/icon?s=48&f=png", read.others[0].text);
        EXPECT_EQ("image/png", read.others[0].attributes.at("mimetype"));
        EXPECT_EQ("qor:deviceFriendlyName", read.others[1].name);
        EXPECT_EQ("Den & Attic <NAS>", read.others[1].text);
    }
}

// Each row reshapes a fresh baseline item and searches the raw item text, since a parser would
// hide the blanks and the attribute order that are checked here.
TEST_F(MetadataWriterTest, ItemPiecesAsPromised) {
    struct Row {
        const char* what;
        std::function<void(MediaItem&)> shape;
        std::vector<std::string> present;  // texts the item text holds
        std::vector<std::string> absent;   // texts it must not hold
        // Zero is a real expectation, that no such element is written, which is why "not checked"
        // needs a negative value.
        int album_art = -1;                // albumArtURI elements expected (-1: not checked)
    };
    const Row rows[] = {
        {"image without protocolInfo",
         [](MediaItem& m) {
             // With protocolInfo empty the writer forms one from the MIME type. The last field
             // depends on the kind of item: "*" for an image, "DLNA.ORG_OP=01" for the audio row
             // that follows.
             m.item_type = Item::IMAGE;
             m.resources.front().protocolInfo.clear();
             m.resources.front().mime_type = "image/jpeg";
         },
         {"protocolInfo=\"http-get:*:image/jpeg:*\""},
         {}},
        {"audio without protocolInfo",
         [](MediaItem& m) {
             m.resources.front().protocolInfo.clear();
             m.resources.front().mime_type = "audio/mpeg";
         },
         {"protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_OP=01\""},
         {}},
        {"nothing optional: the places stay",
         [](MediaItem& m) {
             // A size of 0 and empty texts count as absent, but the blank in front of each place
             // stays. Five optional attributes (resolution, size, duration, bitrate, importUri)
             // and the blank before ">" give the six blanks expected here.
             ItemRes& res = m.resources.front();
             res.size = 0;
             res.duration.clear();
             res.uri = "http://10.60.0.2:8200/a.mp3";
         },
         {"<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01\"      >"
          "http://10.60.0.2:8200/a.mp3</res>\r\n"},
         {}},
        {"every attribute in its place",
         [](MediaItem& m) {
             // Together with the size and duration of the baseline item this fills the five
             // places, which fixes their order: resolution, size, duration, bitrate, importUri.
             ItemRes& res = m.resources.front();
             res.resolution = "1x1";
             res.bitrate = "16000";
             res.importUri = "http://10.60.0.2:8200/import";
         },
         {"\" resolution=\"1x1\" size=\"4200\" duration=\"0:03:10.000\" bitrate=\"16000\" "
          "importUri=\"http://10.60.0.2:8200/import\" >"},
         {}},
        {"a resource without URI is left out",
         [](MediaItem& m) { m.resources.push_front(ItemRes()); },
         {},
         {"></res>"}},
        {"audio whose properties name its album art",
         [](MediaItem& m) {
             // The same picture is named twice, by a property and by a thumbnail, and the item
             // must still end up with one albumArtURI element.
             m.properties.push_back({"upnp:albumArtURI", "http://10.60.0.2:8200/art/3.jpg"});
             ItemRes art;
             art.uri = "http://10.60.0.2:8200/art/3.jpg";
             m.thumbnails.push_back(art);
         },
         {},
         {},
         1},
        {"audio with a thumbnail only",
         [](MediaItem& m) {
             // Without such a property the audio item's thumbnail supplies the album art. The
             // leading blank is expected in the output, so the URI is written as given and not
             // trimmed.
             ItemRes art;
             art.uri = " http://10.60.0.2:8200/art/4.jpg";
             m.thumbnails.push_back(art);
         },
         {"<upnp:albumArtURI> http://10.60.0.2:8200/art/4.jpg</upnp:albumArtURI>"},
         {},
         1},
        {"audio with a blank thumbnail URI",
         [](MediaItem& m) {
             // A URI made of nothing but white space counts as no URI, unlike the row before,
             // where text follows the blank.
             ItemRes art;
             art.uri = " \t\r\n";
             m.thumbnails.push_back(art);
         },
         {},
         {},
         0},
        {"video with a thumbnail without protocolInfo",
         [](MediaItem& m) {
             // A video's thumbnail is written as a further res element, and there protocolInfo is
             // a condition: it is not made up as for the main resource, the thumbnail is left out.
             m.item_type = Item::VIDEO;
             ItemRes thumb;
             thumb.uri = "http://10.60.0.2:8200/th/5.jpg";
             m.thumbnails.push_back(thumb);
         },
         {},
         {"th/5.jpg"}},
        {"video with a thumbnail",
         [](MediaItem& m) {
             m.item_type = Item::VIDEO;
             ItemRes thumb;
             thumb.uri = "http://10.60.0.2:8200/th/6.jpg";
             // The blanks around this value are trimmed in the output, in contrast to the album
             // art URI above. With resolution present, four absent attributes and the closing
             // blank leave five blanks before ">".
             thumb.protocolInfo = " http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN ";
             thumb.resolution = "160x120";
             m.thumbnails.push_back(thumb);
         },
         {"<res protocolInfo=\"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN\" resolution=\"160x120\""
          "     >http://10.60.0.2:8200/th/6.jpg</res>"},
         {}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        // Built anew for each row, because the shapes add properties, thumbnails and resources
        // that would otherwise pile up from row to row.
        MediaItem item = AudioItem("Blue");
        row.shape(item);
        std::string text;
        ASSERT_EQ(0, lontavo::mrcp::GenerateItemMetadata(item, {}, text));
        for (std::string const& piece : row.present)
            EXPECT_NE(std::string::npos, text.find(piece)) << text;
        for (std::string const& piece : row.absent)
            EXPECT_EQ(std::string::npos, text.find(piece)) << text;
        // Album art is counted in a parsed document, so the item is written again with
        // CreateMetaData, which adds the DIDL-Lite root around it. A text search would tell that
        // the element is there, but not how many there are.
        if (row.album_art >= 0) {
            std::string document;
            ASSERT_EQ(0, lontavo::mrcp::CreateMetaData(item, document));
            DidlDocument read = qnd_test::ReadDidlWithPython(document);
            ASSERT_TRUE(read.ok) << read.error;
            EXPECT_EQ(static_cast<std::size_t>(row.album_art),
                      read.items.at(0).All("upnp:albumArtURI").size());
        }
    }
}

TEST_F(MetadataWriterTest, SubtitlesAndServerNameAsPromised) {
    MediaItem item = AudioItem("Blue");
    item.item_type = Item::VIDEO;
    std::string text;
    ASSERT_EQ(0, lontavo::mrcp::GenerateItemMetadata(
                     item, {{"srt", "http://h:1/s.srt"}, {"smi", "http://h:1/s.smi"}}, text));
    // SRT is passed first, yet SMI is expected first: the order is the writer's and not the
    // caller's. The SMI address appears twice, once in the plain CaptionInfo and once in the typed
    // CaptionInfoEx, while SRT has the typed form alone. The lines must stand directly before the
    // end of the item.
    const std::string captions =
        "<qor:CaptionInfo>http://h:1/s.smi</qor:CaptionInfo>\r\n"
        "<qor:CaptionInfoEx qor:type=\"SMI\">http://h:1/s.smi</qor:CaptionInfoEx>\r\n"
        "<qor:CaptionInfoEx qor:type=\"SRT\">http://h:1/s.srt</qor:CaptionInfoEx>\r\n</item>\r\n";
    // Guards the subtraction below: on a shorter text it would wrap around and substr would throw
    // instead of reporting a failed check.
    ASSERT_GE(text.size(), captions.size());
    EXPECT_EQ(captions, text.substr(text.size() - captions.size()));

    // The friendly name: the server's, else the control point's user agent, else none.
    PlayItem play;
    // No server name is set on this record, so the writer has to fall back on the user agent.
    play.items.push_back(AudioItem("Blue"));
    std::string out;
    lontavo::mrcp::Mrcp::GetInstance()->SetUserAgent("Agent/1.0 (Tester)");
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaDataWithDmsIcon(play, {}, out));
    // The friendly name is expected as the last element, with just a line break between it and the
    // footer.
    EXPECT_NE(std::string::npos,
              out.find("<qor:deviceFriendlyName>Agent/1.0 (Tester)</qor:deviceFriendlyName>\r\n"
                       "</DIDL-Lite>"));
    lontavo::mrcp::Mrcp::GetInstance()->SetUserAgent("");
    // out still holds the previous document with its friendly name, so the check below also
    // requires the writer to replace the text rather than append to it.
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaDataWithDmsIcon(play, {}, out));
    EXPECT_EQ(std::string::npos, out.find("deviceFriendlyName"));
    // An empty list of items gives the header and the footer.
    ASSERT_EQ(0, lontavo::mrcp::CreateMetaData(std::list<MediaItem>(), out));
    EXPECT_EQ(0u, out.find("<DIDL-Lite "));
    // "</DIDL-Lite>" is 12 characters long, so the footer has to start 12 before the end. The
    // search includes the ">" that closes the header, and the +1 steps over it; both together show
    // that nothing stands between header and footer.
    EXPECT_EQ(out.size() - 12, out.find("></DIDL-Lite>") + 1);
}

// Writes each content twice, as the current and as the next document, and has python parse both.
// In the rows a content_kind of 0 stands for local content and 2 for web content.
TEST_F(MetadataWriterTest, LocalContentDocuments) {
    struct Row {
        const char* what;
        ContentMetaData content;
        std::vector<std::string> present;
    };
    auto content = [](std::string mime, std::string title, int kind, std::string duration) {
        ContentMetaData c;
        c.uri = "http://10.60.0.1:3434/42";
        c.mime_type = mime;
        c.title = title;
        // The class is derived from the MIME type instead of being given, so the class elements
        // expected in the rows check that mapping too. An empty MIME type must lead to no class
        // element at all.
        c.upnp_class = lontavo::mrcp::UpnpClassOfMime(mime);
        c.album.duration = duration;
        c.content_kind = kind;
        return c;
    };
    // The qor:URIType attribute is expected on web content, but also on the photo, although its
    // kind is 0 like that of the local audio, which goes without. Without a MIME type there is no
    // protocolInfo, and res follows the title directly.
    const Row rows[] = {
        {"a photo",
         content("image/jpeg", "a.jpg", 0, ""),
         {"<upnp:class>object.item.imageItem.photo</upnp:class>",
          "<res qor:URIType=\"public\" protocolInfo=\"http-get:*:image/jpeg:*\">"
          "http://10.60.0.1:3434/42</res>"}},
        {"local audio with a duration",
         content("audio/wav", "Tone", 0, "0:00:05"),
         {"<res protocolInfo=\"http-get:*:audio/wav:DLNA.ORG_OP=01\" duration=\"0:00:05\">"}},
        {"web video",
         content("video/mp4", "Clip", 2, ""),
         {"<upnp:class>object.item.videoItem.movie</upnp:class>",
          "<res qor:URIType=\"public\" protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01\">"}},
        {"no MIME type, web",
         content("", "", 2, ""),
         {"<dc:title></dc:title>\r\n<res qor:URIType=\"public\">http://"}},
        {"no MIME type, local", content("", "", 0, ""), {"<dc:title></dc:title>\r\n<res>http://"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string out;
        lontavo::mrcp::CreateContentMetaData(row.content, out);
        for (std::string const& piece : row.present)
            EXPECT_NE(std::string::npos, out.find(piece)) << out;
        // Matches an element that is opened and closed with nothing in it, which is what an
        // unknown class would leave behind if it were written anyway.
        EXPECT_EQ(std::string::npos, out.find("upnp:class></upnp:class>"));
        DidlDocument read = qnd_test::ReadDidlWithPython(out);
        ASSERT_TRUE(read.ok) << read.error << "\n" << out;
        EXPECT_EQ("http://10.60.0.1:3434/42", read.items.at(0).Text("res"));
        std::string next;
        // The next document is made from the same content but has a form of its own: its closing
        // tags follow each other without line breaks, and it carries no duration, even for the
        // audio row whose content has "0:00:05".
        lontavo::mrcp::CreateNextContentMetaData(row.content, next);
        ASSERT_TRUE(qnd_test::ReadDidlWithPython(next).ok) << next;
        EXPECT_NE(std::string::npos, next.find("</res></item></DIDL-Lite>"));
        EXPECT_EQ(std::string::npos, next.find("duration="));
    }
}

TEST_F(MetadataWriterTest, SmallHelpers) {
    // left is what the seconds argument holds after the call, as DurationToString uses it up while
    // splitting: 3725 is 1 hour (3600), 2 minutes (120) and 5 seconds, so it writes "01:02:05" and
    // leaves 5. Hours do not wrap at a day; 360000 gives "100:00:00".
    struct Duration {
        long long seconds;
        const char* text;
        long long left;
    };
    for (Duration const& d : {Duration{3725, "01:02:05", 5}, Duration{360000, "100:00:00", 0},
                              Duration{0, "00:00:00", 0}, Duration{5400, "01:30:00", 0}}) {
        // A copy, because the call changes its argument and the rows are const.
        long long seconds = d.seconds;
        std::string out;
        lontavo::mrcp::DurationToString(seconds, out);
        EXPECT_EQ(d.text, out);
        EXPECT_EQ(d.left, seconds);
    }

    struct Flag {
        const char* flag;
        const char* field;
        const char* expected;  // "(kept)" when out stays as it was
    };
    // The value runs from behind the flag to the next ";" or to the end of the field, so the flag
    // is found in first as well as in last place. A missing flag and an empty field leave out
    // untouched.
    for (Flag const& f :
         {Flag{"DLNA.ORG_PN=", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", "MP3"},
          Flag{"DLNA.ORG_CI=", "DLNA.ORG_OP=01;DLNA.ORG_CI=1", "1"},
          Flag{"DLNA.ORG_PN=", "DLNA.ORG_OP=01", "(kept)"}, Flag{"DLNA.ORG_PN=", "", "(kept)"}}) {
        // The marker tells an output left alone from one that was emptied.
        std::string out = "(kept)";
        lontavo::mrcp::GetDLNAOrgFlag(f.flag, f.field, out);
        EXPECT_EQ(f.expected, out) << f.field;
    }

    struct Escape {
        int times;
        const char* value;
        const char* expected;
    };
    // Each round escapes the result of the one before: "a&b" becomes "a&amp;b", and the second
    // round turns that "&" into "&amp;" again, giving "a&amp;amp;b". Zero rounds write nothing to
    // out and still return 0, whereas an empty value with two rounds does clear it.
    for (Escape const& e :
         {Escape{1, "a&b", "a&amp;b"}, Escape{2, "a&b", "a&amp;amp;b"}, Escape{3, "plain", "plain"},
          Escape{0, "a&b", "(kept)"}, Escape{2, "", ""}}) {
        std::string out = "(kept)";
        EXPECT_EQ(0, lontavo::mrcp::EscapeMetaDataValue(e.times, e.value, out));
        EXPECT_EQ(e.expected, out) << e.value << " x" << e.times;
    }

    struct Mime {
        const char* path;
        const char* given;
        const char* expected;
    };
    // A concrete type that was given wins over the extension: song.wav stays "audio/mpeg". An
    // empty type or one with a wildcard is filled in from the extension, in either case of
    // letters, and an unknown extension leaves it as it was.
    for (Mime const& m :
         {Mime{"/music/song.MP3", "audio/*", "audio/mpeg"},
          Mime{"/music/song.wav", "audio/mpeg", "audio/mpeg"},
          Mime{"/music/song.wav", "", "audio/wav"}, Mime{"/pics/a.png", "image/*", "image/png"},
          Mime{"/pics/a.png", "*/*", "image/png"}, Mime{"/music/noextension", "", ""},
          Mime{"/music/noextension", "video/*", "video/*"}}) {
        // The type goes in and comes out through the same string, so it starts as the given one.
        std::string mime = m.given;
        lontavo::mrcp::CompleteMimeType(m.path, mime);
        EXPECT_EQ(m.expected, mime) << m.path << " " << m.given;
    }

    // A given title wins. Otherwise the title is what follows the last "/" of the path, and a path
    // without any "/" gives an empty title rather than the whole path.
    EXPECT_EQ("a.jpg", lontavo::mrcp::TitleOfContent("", "/sdcard/DCIM/a.jpg"));
    EXPECT_EQ("", lontavo::mrcp::TitleOfContent("", "a.jpg"));
    EXPECT_EQ("Given", lontavo::mrcp::TitleOfContent("Given", "/x/a.jpg"));

    // Names and values alternate in one flat list. "B" at index 2 yields "2" at index 3; the empty
    // name at index 4 ends the lookup, so "C" at index 6 is not found although it is there.
    const std::vector<std::string> pairs = {"A", "1", "B", "2", "", "x", "C", "3"};
    std::string value;
    EXPECT_TRUE(lontavo::mrcp::GetStateVaribleValue("B", pairs, value));
    EXPECT_EQ("2", value);
    EXPECT_FALSE(lontavo::mrcp::GetAttributeValue("C", pairs, value));  // after an empty name
}

}  // namespace
