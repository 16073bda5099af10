package com.qor.android.quendali.framework.core.lontavo;

import android.os.Bundle;
import com.qor.android.quendali.framework.core.lontavo.data.common.Device;
import com.qor.android.quendali.framework.core.lontavo.data.common.Message;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AlbumDetails;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.Metadata;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.PlayerState;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import java.util.ArrayList;

/** Test double of the host's native-method class: the 85 natives the library implements. */
public class QuendaliFrameworkCoreNativeAPI {

    // framework
    public native int initializeQuendaliFrameworkCore();
    public native int terminateQuendaliFrameworkCore();
    public native void setDefaultUserAgent(String userAgent);
    public native String getDefaultUserAgent();
    public native int setScreenStatus(int onOff);
    public native int notifyNICAdded(String interfaceName, String ipAddress, String netmask);
    public native int notifyNICRemoved(String interfaceName);

    // device list
    public native int rescanDevice();
    public native int rescanDeviceByType(int type);
    public native int rescanDeviceByAppID(String applicationId);
    public native int registerSearchTarget(String applicationId, ArrayList<Integer> types);
    public native int unregisterSearchTarget(String applicationId, ArrayList<Integer> types);
    public native int getDeviceList(int type, ArrayList<Device> devices);
    public native int getDevice(int type, String udn, Device device);

    // media server control point
    public native int startMSCP(ProfileID profileID);
    public native int stopMSCP(ProfileID profileID);
    public native int getSearchCapabilities(String udn, RequestID requestID);
    public native int getSortCapabilities(String udn, RequestID requestID);
    public native int getSystemUpdateID(String udn, RequestID requestID);
    public native int browse(String udn, String objectId, int startIndex, int requestCount, int browseChildren, RequestID requestID);
    public native int search(String udn, String containerId, String criteria, int startIndex, int requestCount, RequestID requestID);
    public native int creatObject(String udn, String containerId, QuendaliObject object, RequestID requestID);
    public native int destroyObject(String udn, String objectId, RequestID requestID);
    public native int importResource(String udn, String sourceUri, String destinationUri, RequestID requestID);
    public native int exportResource(String udn, String sourceUri, String destinationUri, RequestID requestID);
    public native int deleteResource(String udn, String resourceUri, RequestID requestID);
    public native int stopTransResource(String udn, String transferId, RequestID requestID);
    public native int getTransferProgress(String udn, String transferId, RequestID requestID);
    public native int getProtocolInfo(String udn, RequestID requestID);
    public native int subscribeDMS(String udn);
    public native int unSubscribeDMS(String udn);
    public native int postObject(String destinationUri, String sourceLocation, String mimeType, RequestID requestID);

    // media renderer control point
    public native int startMrcp();
    public native int stopMrcp();
    public native int getMute(String udn, RequestID requestID);
    public native int setMute(String udn, boolean mute, RequestID requestID);
    public native int getVolume(String udn, RequestID requestID);
    public native int setVolume(String udn, int volume, RequestID requestID);
    public native int getDeviceStatusInfo(String udn, RequestID requestID);
    public native int createParty(String udn, RequestID requestID);
    public native int joinParty(String udn, String partyId, RequestID requestID);
    public native int leaveParty(String udn, RequestID requestID);
    public native int play(String udn, QuendaliObject item, String seekUnit, long start, RequestID requestID, String serverName);
    public native int playLocalContent(String udn, String path, Metadata metadata, Bundle bundle);
    public native int playLocalContentEx(String udn, String path, Metadata metadata, QuendaliObject item, long start, Bundle bundle);
    public native int playWebContent(String udn, String uri, Metadata metadata, long start, RequestID requestID, AlbumDetails albumDetails);
    public native int playRelayContent(String udn, String uri, Metadata metadata, long start, Bundle bundle, AlbumDetails albumDetails);
    public native int pause(String udn, RequestID requestID);
    public native int resume(String udn, RequestID requestID);
    public native int stop(String udn, RequestID requestID);
    public native int seek(String udn, String mode, long target, RequestID requestID);
    public native int nextPlay(String udn, RequestID requestID);
    public native int setNextTranportUri(String udn, QuendaliObject item, RequestID requestID);
    public native int setNextLocalTranportUri(String udn, String path, Metadata metadata, String mimeType, String unused, RequestID requestID);
    public native int getPlayPositionInfo(String udn, RequestID requestID);
    public native int getPlayState(String udn, PlayerState playerState, RequestID requestID);
    public native int getTransportInfo(String udn, RequestID requestID);
    public native int mrcpSkipDynamicBuffer(String udn, RequestID requestID);
    public native int mrcpGetStoppedReason(String udn, RequestID requestID);
    public native int subscribeDMR(String udn);
    public native int unSubscribeDMR(String udn);

    // PC-sync control point
    public native int startDorvCP(ProfileID profileID);
    public native int stopDorvCP(ProfileID profileID);
    public native int setDorvUserAgent(String userAgent);
    public native int getDorvUserAgent(Message userAgent);
    public native int setDorvSyncConnectionInfo(String udn, String ipAddress, String portNumber, String deviceModel, String connectionType, RequestID requestID);
    public native int getDorvDeviceDescription(String udn, Message description);
    public native int getDorvServiceDescription(String udn, String serviceType, Message description);
    public native int subscribeDorvDevice(String udn);
    public native int unsubscribeDorvDevice(String udn);
    public native int dorvOptionalCommand(String udn, String ipAddress, String commandName, String argument1, String argument2, RequestID requestID);
    public native int setDorvAutoSyncConnectionInfo(String udn, String second, String ipAddress, String portNumber, String deviceModel, String connectionType, RequestID requestID);

    // media renderer control point (bound by name only)
    public native int startSlideshow(String udn, int interval, RequestID requestID);
    public native int stopSlideshow(String udn, RequestID requestID);
    public native int setListSlideshow(String udn, String albumTitle, ArrayList<QuendaliObject> items, String currentPage, String totalPage, boolean localFiles, RequestID requestID);
    public native int setBGMListSlideshow(String udn, ArrayList<QuendaliObject> items, RequestID requestID);
    public native int setBGMVolumeSlideshow(String udn, int volume, RequestID requestID);
    public native int getZoomPort(String udn, RequestID requestID);
    public native int getMediaInfo(String udn, RequestID requestID);
    public native void mrcpSetUserAgent(String userAgent);
    public native String mrcpGetUserAgent();
    public native int mrcpGetServiceDescription(String udn, String serviceType, Bundle bundle);

    // media server control point (bound by name only)
    public native int postObjectStopTransfer(int transferId);
    public native void mscpSetUserAgent(String userAgent);
    public native String mscpGetUserAgent();
}
