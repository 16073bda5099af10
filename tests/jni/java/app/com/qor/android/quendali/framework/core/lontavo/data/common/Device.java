package com.qor.android.quendali.framework.core.lontavo.data.common;

import java.util.ArrayList;

/** Test double of the host's Device: a device of the device list. */
public class Device {
    public String name;
    public String UDN;
    public String IPAddr;
    public int type;
    public int corvaneTVYear;
    public int TVWidthResolution;
    public int TVHeightResolution;
    public String boundInterfaceName;
    public String modelName;
    public String deviceID;
    public String firmwareVer;
    public String portNumber;
    public String productType;
    public String productCap;
    public String searchCapability;
    public ArrayList<DeviceIcon> iconList;
    public DeviceIcon defaultIcon;
    public boolean isLocalDevice;
    public boolean isSearchable;
    public boolean isDownloadable;
    public boolean isSupportImage;
    public boolean isSupportAudio;
    public boolean isSupportVideo;
    public boolean isSupportImagePlayList;
    public boolean isSupportAudioPlayList;
    public boolean isSupportVideoPlayList;
    public boolean isZoomable;
    public boolean isRotatable;
    public boolean isMovable;
    public boolean isSeekable;
    public boolean isNavigateInPause;
    public boolean isSlideshowSupport;
    public boolean isWebURLPlayable;
    public boolean isTVControlable;
    public boolean isCEControlable;
    public boolean isCorvaneTV;
    public boolean isZNPImageZoomable;
    public boolean isZNPSlideShowSupport;
    public boolean isSeekOnPaused;
    public boolean isRiderUvorAzova;

    public Device() {}
}
