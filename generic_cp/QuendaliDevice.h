#ifndef QND_GENERIC_CP_QUENDALIDEVICE_H
#define QND_GENERIC_CP_QUENDALIDEVICE_H

#include "utils/QuendaliList.h"

#include <cstdint>

// The device-list records: QuendaliDevice (one device of the device list) and QuendaliIcon
// (one of its icons), handled through new, copy, compare and free functions so that they can
// live in a QuendaliList, and the 32-bit device type mask that classifies every device: the
// type code in the upper 16 bits, subtype bits below. Records and their texts come from the C
// heap; copies are deep. Every function accepts null and then logs and answers 0 (free answers
// 1 on success). The functions keep no state and may run on any thread.

/// Type codes of the device type mask (upper 16 bits), one bit per device class.
enum QuendaliDeviceTypeCode : uint16_t {
    QND_TYPE_MEDIA_SERVER = 1,
    QND_TYPE_MEDIA_RENDERER = 2,
    QND_TYPE_TV = 4,
    QND_TYPE_CE_OR_PRINTER = 8,
    QND_TYPE_REMOTE_CONTROL_RECEIVER = 16,
    QND_TYPE_FILE_TRANSFER_SERVER = 32,
    QND_TYPE_SYNC_SERVER = 64,
    QND_TYPE_MEDIA_PRINTER = 128,
    QND_TYPE_PERSONAL_DEVICE = 256,
    QND_TYPE_ALL = 0x8000,
};

/// Subtype bits of the device type mask (lower 16 bits).
enum QuendaliDeviceSubtype : uint16_t {
    QND_SUBTYPE_DOWNLOADABLE = 1,   ///< the server accepts uploads (CreateObject)
    QND_SUBTYPE_IMAGE_SINK = 2,     ///< the renderer's sink protocols include images
    QND_SUBTYPE_AV_SINK = 4,        ///< they include audio or video
    QND_SUBTYPE_TV_CONTROL = 16,    ///< the type code has the TV bit
    QND_SUBTYPE_CE_CONTROL = 32,    ///< the type code has the CE-or-printer bit
};

/// Length of the fixed text fields, terminating zero included.
constexpr int kQuendaliFieldLength = 100;

/// One icon of a device.
struct QuendaliIcon {
    char mimeType[kQuendaliFieldLength];  ///< MIME type
    int width;                            ///< width
    int height;                           ///< height
    int depth;                            ///< colour depth
    char* URL;                            ///< owned URL
};

/// One device of the device list. Owned texts are released with the record; a fixed field is
/// left empty when its source text does not fit (the UDN, the key of the device, is owned and
/// holds any length). Flags are 0 (false) or non-zero (true).
struct QuendaliDevice {
    char* name;                              ///< friendly name (owned)
    char deviceType[kQuendaliFieldLength];   ///< device type URN
    char IPAddr[kQuendaliFieldLength];       ///< the device's IP address
    char localIPAddr[kQuendaliFieldLength];  ///< local address on which it is reached
    char* UDN;                               ///< the device key, of any length (owned)
    char* boundInterfaceName;                ///< local interface name (owned)
    char* modelName;                         ///< model name (owned)
    char* deviceID;                          ///< the vendor device id (owned)
    char* firmwareVer;                       ///< firmware version (owned)
    char* portNumber;                        ///< port, as text (owned)
    char* productType;                       ///< vendor product type (owned)
    char* productCap;                        ///< vendor product capability text (owned)
    QuendaliList* iconList;                  ///< QuendaliIcon list; may be null
    int domain;                              ///< 0 unknown, 1 this host, 2 subnet, 3 elsewhere
    int corvaneTVYear;                       ///< TV model year
    int TVHeightResolution;                  ///< TV screen height
    int TVWidthResolution;                   ///< TV screen width
    uint32_t typeMask;                       ///< device type mask
    int isDownloadable;                      ///< the server accepts uploads
    int isSearchable;                        ///< the server supports Search
    int isImageSinkSupported;                ///< sink protocols include images
    int isAVSinkSupported;                   ///< sink protocols include audio or video
    int isSupportAudio;                      ///< plays audio
    int isSupportVideo;                      ///< plays video
    int isSupportImage;                      ///< shows images
    int isSupportImagePlayList;              ///< image playlists
    int isSupportAudioPlayList;              ///< audio playlists
    int isSupportVideoPlayList;              ///< video playlists
    int isZoomable;                          ///< image zoom
    int isRotatable;                         ///< image rotation
    int isMovable;                           ///< image move
    int isSeekable;                          ///< seeking
    int isWebURLPlayable;                    ///< plays web URIs
    int isNavigateInPause;                   ///< navigation while paused
    int isSlideshowSupport;                  ///< slideshows
    int isZNPImageZoomable;                  ///< vendor image-zoom extension
    int isZNPSlideShowSupport;               ///< vendor slideshow extension
    int isTVControlable;                     ///< controllable TV
    int isCEControlable;                     ///< controllable CE device
    int isLocalDevice;                       ///< runs on this host
    int isCorvaneTV;                         ///< the maker's TV
    char* searchCapability;                  ///< the server's search capabilities (owned)
    int isSeekOnPaused;                      ///< seeking while paused
    int isRiderUvorAzova;                    ///< party audio
};

/// A zero-filled QuendaliDevice, or null.
void* newQuendaliDevice();
/// Deep copy of `src` into the fresh record `dst`: 1; 0 for null or when memory runs out (the
/// destination then keeps what was copied and is released with freeQuendaliDevice).
int copyQuendaliDevice(void* dst, void* src);
/// Releases a record with its texts and icon list: 1, or 0 for null.
int freeQuendaliDevice(void* device);
/// 1 when the type masks and the name, IPAddr, deviceType and UDN texts are equal (two missing
/// names are equal), else 0.
int compareQuendaliDevice(void* a, void* b);
/// A QuendaliList of QuendaliDevice records.
QuendaliList* createQuendaliDeviceList();

/// A zero-filled QuendaliIcon, or null.
void* newQuendaliIcon();
/// Copies URL (a missing one stays missing), mimeType, depth, height and width: 1; 0 for null
/// or when the URL cannot be copied.
int copyQuendaliIcon(void* dst, void* src);
/// Releases an icon and its URL: 1, or 0 for null.
int freeQuendaliIcon(void* icon);
/// 1 when URL, mimeType, depth, height and width are equal, else 0.
int compareQuendaliIcon(void* a, void* b);
/// A QuendaliList of QuendaliIcon records.
QuendaliList* createQuendaliIconList();

/// A heap copy of a text (length plus one, from malloc), null for null or when memory runs out.
char* QuendaliStrDup(const char* text);
/// Copies `text` into a fixed field when it fits (shorter than the field), else empties it.
void QuendaliCopyField(char (&field)[kQuendaliFieldLength], const char* text);
/// Replaces an owned text by a copy of `text` (null: none); false when the copy cannot be
/// allocated (the field then holds none).
bool QuendaliCopyField(char*& field, const char* text);

#endif
