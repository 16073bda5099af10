#ifndef QND_GENERIC_CP_DEVICELISTSETTINGS_H
#define QND_GENERIC_CP_DEVICELISTSETTINGS_H

// The maker's names that the device list's classification tables use, kept in this one place:
// the two URN namespaces of its device types ("urn:<namespace>:device:<word>:1") and the nine
// DLNA-style flag tokens under its domain by which a renderer's Sink protocols announce the
// vendor image, audio and video playlists. The tables are built from them once.

namespace lontavo {
namespace devicelistmanager {

/// Namespace of the maker's device types (TVs, printers, remote-control receivers, ...).
constexpr char kMakerNamespace[] = "schemas-corvane-com";
/// The maker's second, domain-form namespace (sync servers).
constexpr char kMakerDomainNamespace[] = "corvane.com";

/// Vendor protocol tokens of the image playlist: profile name, flag, short flag.
constexpr char kVendorImageProfile[] = "corvane.com_PN=QOR_DIDL_S_IMAGE";
constexpr char kVendorImageFlag[] = "corvane.com_DIDL_S_IMAGE=1";
constexpr char kVendorImageShortFlag[] = "corvane.com_DIDLS_IMAGE=1";
/// The same for the audio playlist.
constexpr char kVendorAudioProfile[] = "corvane.com_PN=QOR_DIDL_S_AUDIO";
constexpr char kVendorAudioFlag[] = "corvane.com_DIDL_S_AUDIO=1";
constexpr char kVendorAudioShortFlag[] = "corvane.com_DIDLS_AUDIO=1";
/// The same for the video playlist.
constexpr char kVendorVideoProfile[] = "corvane.com_PN=QOR_DIDL_S_VIDEO";
constexpr char kVendorVideoFlag[] = "corvane.com_DIDL_S_VIDEO=1";
constexpr char kVendorVideoShortFlag[] = "corvane.com_DIDLS_VIDEO=1";

}  // namespace devicelistmanager
}  // namespace lontavo

#endif
