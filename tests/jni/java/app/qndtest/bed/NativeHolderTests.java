package qndtest.bed;

import android.os.Bundle;
import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.Message;
import com.qor.android.quendali.framework.core.lontavo.data.common.ProfileID;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.PlayerState;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/** What every native of every family does with the objects that receive its results: a null
 *  one gives 1003 with nothing called; a stop or terminate from inside a callback is refused. */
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

    public static void testANullHolderGives1003AndCallsNothing() throws Exception {
        int checked = 0;
        for (Method m : ReflectionTests.natives().values()) {
            Class<?>[] types = m.getParameterTypes();
            for (int h = 0; h < types.length; h++) {
                if (!HOLDERS.contains(types[h])) continue;
                Object[] args = new Object[types.length];
                for (int i = 0; i < types.length; i++) args[i] = i == h ? null : value(types[i]);
                TestHooks.captureLog(true);
                Object rc = m.invoke(API, args);
                // stopMSCP names its own code for a profile id it cannot read.
                Check.equal(m.getName().equals("stopMSCP") ? -1 : 1003, rc,
                            m.getName() + " without its " + types[h].getSimpleName());
                for (String line : TestHooks.logLines()) {
                    Check.isTrue(line.startsWith("[JNI]"), m.getName() + " called on: " + line);
                }
                checked++;
            }
        }
        Check.equal(58, checked, "holder arguments of the natives");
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

    /** Each stop would wait for the callbacks in progress, the calling one among them. */
    public static void testStopsFromInsideACallbackAreRefused() {
        List<String> refused = new ArrayList<>();
        Calls.runIn("MRCPWrapper.onDeviceNotify", () -> {
            if (API.stopMrcp() == 1) refused.add("stopMrcp");
            if (API.stopMSCP(new ProfileID()) == 1) refused.add("stopMSCP");
            if (API.stopDorvCP(new ProfileID()) == 1) refused.add("stopDorvCP");
            if (API.terminateQuendaliFrameworkCore() == 1) refused.add("terminate");
        });
        Check.isTrue(TestHooks.fireSlot("mrcp", "device", 1), "fired");
        Check.equal(Arrays.asList("stopMrcp", "stopMSCP", "stopDorvCP", "terminate"), refused,
                    "refused inside the callback");
        Check.equal(4, Check.loggedCount("Called from inside a callback"), "each says why");
        Check.equal(0, API.stopMrcp(), "outside a callback the stop runs");
    }
}
