package qndtest.bed;

import android.os.Bundle;
import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Message;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.PlayerState;
import java.lang.reflect.Method;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;

/** What every native of every family does with the objects that receive its results: the
 *  renderer and server natives make their call without one, the PC-sync natives (and
 *  startMSCP) give 1003 with nothing called; a request id is written only for a request that
 *  went out. And the renderer natives' start offsets, which the flat functions take in 32 bits. */
public final class NativeHolderTests {
    private NativeHolderTests() {}

    static final QuendaliFrameworkCoreNativeAPI API = new QuendaliFrameworkCoreNativeAPI();
    static final Set<Class<?>> HOLDERS = new HashSet<>(Arrays.asList(
            RequestID.class, ProfileID.class, Message.class, PlayerState.class, Bundle.class));

    static Object value(Class<?> c) throws Exception {
        if (c == int.class) return 1;
        if (c == long.class) return 1L;
        if (c == boolean.class) return false;
        if (c == String.class) return "uuid:nobody";
        return c.getDeclaredConstructor().newInstance();
    }

    /** The natives that still refuse a missing holder: the PC-sync family, and the server
     *  start, whose profile id the stop needs. */
    static boolean holderRequired(Method m) {
        return m.getName().toLowerCase().contains("dorv") || m.getName().equals("startMSCP");
    }

    static Object[] arguments(Method m, int nullAt) throws Exception {
        Class<?>[] types = m.getParameterTypes();
        Object[] args = new Object[types.length];
        for (int i = 0; i < types.length; i++) args[i] = i == nullAt ? null : value(types[i]);
        return args;
    }

    public static void testANullHolderIsCalledWithoutOrRefused() throws Exception {
        int called = 0;
        int refused = 0;
        for (Method m : ReflectionTests.natives().values()) {
            Class<?>[] types = m.getParameterTypes();
            for (int h = 0; h < types.length; h++) {
                if (!HOLDERS.contains(types[h])) continue;
                String what = m.getName() + " without its " + types[h].getSimpleName();
                TestHooks.captureLog(true);
                Object rc = m.invoke(API, arguments(m, h));
                boolean reached = false;  // a line of the flat interface, not of the bridge
                for (String line : TestHooks.logLines()) reached |= !line.startsWith("[JNI]");
                if (m.getName().equals("stopMSCP")) {
                    Check.equal(-1, rc, what + ": its own code for an unreadable profile id");
                } else if (holderRequired(m)) {
                    Check.equal(1003, rc, what);
                    Check.isTrue(!reached, what + ": nothing called");
                    refused++;
                } else {
                    Check.isTrue(reached, what + ": the flat function was called");
                    Check.equal(m.invoke(API, arguments(m, -1)), rc, what + ": its code");
                    called++;
                }
            }
        }
        Check.isTrue(called > 40 && refused >= 9, "holder arguments: " + called + " called, "
                     + refused + " refused");
    }

    /** Before any start every request fails: the holder keeps what it held. */
    public static void testARequestIdIsWrittenOnlyWhenTheRequestWentOut() throws Exception {
        int checked = 0;
        for (Method m : ReflectionTests.natives().values()) {
            Class<?>[] types = m.getParameterTypes();
            for (int h = 0; h < types.length; h++) {
                if (types[h] != RequestID.class) continue;
                Object[] args = arguments(m, -1);
                RequestID holder = new RequestID();
                holder.requestID = 77;
                args[h] = holder;
                Object rc = m.invoke(API, args);
                Check.isTrue(!Integer.valueOf(0).equals(rc), m.getName() + " fails: " + rc);
                Check.equal(77, holder.requestID, m.getName() + " left the id as it was");
                checked++;
            }
        }
        Check.isTrue(checked > 40, "natives with a RequestID: " + checked);
    }

    interface OffsetNative {
        int call(long offset);
    }

    /** A start outside 0..2^31-1 (a seek target outside 32 bits) is the argument error, never
     *  cut to its low 32 bits; one inside reaches the flat function (not started yet: 9002). */
    public static void testOffsetsOutside32BitsAreRefused() {
        String u = "uuid:nobody";
        Object[][] natives = {
            {"play", (OffsetNative) o -> API.play(u, null, "REL_TIME", o, new RequestID(), null)},
            {"playLocalContentEx", (OffsetNative) o -> API.playLocalContentEx(u, "/sdcard/a.mp3",
                    RendererRecordTests.metadata("A", "audio/mpeg", null, null), null, o, new Bundle())},
            {"playWebContent", (OffsetNative) o -> API.playWebContent(u, "http://10.0.0.9/a.mp3",
                    RendererRecordTests.metadata("A", "audio/mpeg", null, null), o, new RequestID(), null)},
            {"playRelayContent", (OffsetNative) o -> API.playRelayContent(u, "http://10.0.0.9/a.mp3",
                    RendererRecordTests.metadata("A", "audio/mpeg", null, null), o, new Bundle(), null)},
            {"seek", (OffsetNative) o -> API.seek(u, "REL_TIME", o, new RequestID())},
        };
        long[] refused = {1L << 31, 1L << 32, (1L << 32) + 5, Long.MAX_VALUE, -1, Long.MIN_VALUE};
        long[] taken = {0, 5, (1L << 31) - 1};
        for (Object[] n : natives) {
            OffsetNative call = (OffsetNative) n[1];
            boolean seek = n[0].equals("seek");
            for (long o : refused) {
                // A seek target may be negative: only the values past 32 bits are refused.
                if (seek && o == -1) continue;
                Check.equal(9000, call.call(o), n[0] + " at " + o);
            }
            for (long o : taken) Check.equal(9002, call.call(o), n[0] + " at " + o);
            if (seek) Check.equal(9002, call.call(-1), "seek at -1");
            if (seek) Check.equal(9000, call.call(-(1L << 31) - 1), "seek below 32 bits");
        }
    }

    /** The first argument-free natives: no holder, nothing to refuse. */
    public static void testFrameworkNativesBeforeTheStart() {
        Check.equal(101, API.setScreenStatus(0), "screen off before the start");
        Check.equal(101, API.setScreenStatus(1), "screen on before the start");
        Check.equal("", API.getDefaultUserAgent(), "no user agent before the start");
        Check.equal(1, API.notifyNICAdded(null, null, null), "an empty interface");
        Check.equal(1, API.notifyNICRemoved(null), "an empty interface name");
        Check.equal(0, API.terminateQuendaliFrameworkCore(), "the stop gives 0 whatever it found");
    }
}
