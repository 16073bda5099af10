package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.data.common.DeviceActionArgument;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AVSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.GetObjectsResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.RCSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.WHAResponse;
import java.util.ArrayList;
import java.util.List;

/** What a wrapper received, as one line of text: Strings quoted, null as null, lists and
 *  records by their contents. */
public final class Show {
    private Show() {}

    public static String of(Object o) {
        if (o == null) return "null";
        if (o instanceof String) return "\"" + o + "\"";
        if (o instanceof DeviceActionArgument) {
            DeviceActionArgument a = (DeviceActionArgument) o;
            return a.actionName + "=" + of(a.actionValue);
        }
        if (o instanceof List) {
            List<String> parts = new ArrayList<>();
            for (Object e : (List<?>) o) parts.add(of(e));
            return "[" + String.join(", ", parts) + "]";
        }
        if (o instanceof GetObjectsResponse) {
            GetObjectsResponse r = (GetObjectsResponse) o;
            List<String> names = new ArrayList<>();
            for (QuendaliObject q : r.objects) names.add(q.objectName);
            return "objects " + r.returnedCount + "/" + r.matchedCount + "/" + r.updateID + " "
                   + names + " icons " + r.icons.size();
        }
        if (o instanceof RCSResponse) {
            RCSResponse r = (RCSResponse) o;
            return "RCS " + of(r.dmrUDN) + " volume " + r.volume + " mute " + r.isMute;
        }
        if (o instanceof WHAResponse) {
            WHAResponse r = (WHAResponse) o;
            return "WHA " + of(r.dmrUDN) + " " + r.actionStatus + " " + of(r.friendlyName) + " "
                   + r.deviceStatus + " " + of(r.partyID) + " " + r.partyStatus + " " + r.volume;
        }
        if (o instanceof AVSResponse) {
            AVSResponse r = (AVSResponse) o;
            return "AVS " + of(r.dmrUDN) + " " + of(r.currentUri) + " " + of(r.duration) + " "
                   + r.position + " state " + r.state + " port " + of(r.port) + " info "
                   + of(r.additionalInfo) + " reason " + r.stoppedReason;
        }
        return String.valueOf(o);
    }

    /** The arguments of a call, comma-separated. */
    public static String args(Calls.Call c) {
        List<String> parts = new ArrayList<>();
        for (Object a : c.args) parts.add(of(a));
        return String.join(", ", parts);
    }
}
