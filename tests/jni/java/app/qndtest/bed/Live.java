package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.data.common.RequestID;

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

    /** Sleeps between the rounds of a bounded retry. */
    static void pause(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
