#ifndef QND_TESTS_SUPPORT_XMLSAMPLES_H
#define QND_TESTS_SUPPORT_XMLSAMPLES_H

#include <string>

// Generated XML in the shapes media servers send: a DIDL-Lite browse result of N items and the
// SOAP Browse response that carries it escaped. Shared by the tests and the benchmarks.

namespace qnd_test {

/// Title of item `i` (it holds an escaped "&", a quote and a Windows path, as real titles do).
inline std::string DidlItemTitle(int i) {
    return "Track " + std::to_string(i) + " &amp; \"Friends\" C:\\Music\\";
}

/// One music-track item of a DIDL-Lite document.
inline std::string DidlItem(int i) {
    const std::string n = std::to_string(i);
    return "<item id=\"64$1$3$" + n + "\" parentID=\"64$1$3\" restricted=\"1\">"
           "<dc:title>" + DidlItemTitle(i) + "</dc:title>"
           "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
           "<dc:creator>The Example Band</dc:creator>"
           "<upnp:artist role=\"Performer\">The Example Band</upnp:artist>"
           "<upnp:album>Greatest Hits</upnp:album>"
           "<upnp:genre>Rock</upnp:genre>"
           "<upnp:originalTrackNumber>" + std::to_string(i % 20 + 1) + "</upnp:originalTrackNumber>"
           "<dc:date>2011-04-0" + std::to_string(i % 9 + 1) + "</dc:date>"
           "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://192.168.1.10:8200/AlbumArt/"
           + n + "-1234.jpg</upnp:albumArtURI>"
           "<res size=\"" + std::to_string(4000000 + i) + "\" duration=\"0:04:12.000\" "
           "bitrate=\"40000\" sampleFrequency=\"44100\" nrAudioChannels=\"2\" "
           "protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
           "DLNA.ORG_FLAGS=01700000000000000000000000000000\">"
           "http://192.168.1.10:8200/MediaItems/" + n + ".mp3</res>"
           "</item>\r\n";
}

/// A DIDL-Lite document of `items` music tracks.
inline std::string MakeDidl(int items) {
    std::string didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">\r\n";
    for (int i = 0; i < items; ++i) didl += DidlItem(i);
    didl += "</DIDL-Lite>";
    return didl;
}

/// `text` escaped the way servers escape a Result: "&", "<", ">" and double quotes.
inline std::string EscapeForSoap(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 3);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

/// A SOAP Browse response whose Result holds `didl` escaped.
inline std::string MakeBrowseResponse(const std::string& didl, int returned, int total,
                                      int updateId) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
           "<Result>" + EscapeForSoap(didl) + "</Result>"
           "<NumberReturned>" + std::to_string(returned) + "</NumberReturned>"
           "<TotalMatches>" + std::to_string(total) + "</TotalMatches>"
           "<UpdateID>" + std::to_string(updateId) + "</UpdateID>"
           "</u:BrowseResponse></s:Body></s:Envelope>\r\n";
}

}  // namespace qnd_test

#endif
