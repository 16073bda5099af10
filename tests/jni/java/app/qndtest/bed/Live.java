package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;
import java.util.function.Predicate;

/** What the live groups share: peer set-up that fails loudly, and waits for results. */
final class Live {
    private Live() {}

    /** The near end of a new peer host: {name, ip, netmask}. */
    static String[] host(int index) {
        return started(Peers.addHost(index), "peer host " + index).split(" ");
    }

    /** The result of a peer start, or an AssertionError with its error. */
    static String started(String result, String what) {
        if (result == null || result.startsWith("error:")) {
            throw new AssertionError(what + ": " + result);
        }
        return result;
    }

    /** The call of `method` whose first argument is the request id of `holder`. */
    static Calls.Call answer(String method, RequestID holder, long timeoutMs) throws Exception {
        final int id = holder.requestID;
        Check.isTrue(id > 0, method + ": a request went out");
        Calls.Call c = Calls.awaitMatch(method, x -> ((Integer) x.args[0]) == id, timeoutMs);
        Check.isTrue(c != null, method + " answered request " + id);
        return c;
    }

    /** The first call of `method` that matches: a control point started while a search of the
     *  framework is under way hears of what that search finds afterwards, and of a device
     *  described before it only from the next search, so up to three searches follow. */
    static Calls.Call found(QuendaliFrameworkCoreNativeAPI api, String method,
                            Predicate<Calls.Call> match) throws Exception {
        Calls.Call c = Calls.awaitMatch(method, match, 8_000);
        for (int round = 0; round < 3 && c == null; round++) {
            api.rescanDevice();
            c = Calls.awaitMatch(method, match, 8_000);
        }
        return c;
    }

    /** Sleeps between the rounds of a bounded retry. */
    static void pause(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
