package qndtest.bed;

import java.util.Arrays;
import java.util.Objects;

/** Assertions of the bridge tests: each throws an AssertionError with what differed. */
public final class Check {
    private Check() {}

    public static void isTrue(boolean condition, String what) {
        if (!condition) throw new AssertionError(what);
    }

    public static void equal(Object expected, Object actual, String what) {
        boolean same = expected instanceof byte[] && actual instanceof byte[]
                ? Arrays.equals((byte[]) expected, (byte[]) actual)
                : Objects.equals(expected, actual);
        if (!same) {
            throw new AssertionError(what + ": expected <" + show(expected) + "> but was <"
                                     + show(actual) + ">");
        }
    }

    /** True when a captured log line contains the text. */
    public static boolean logged(String text) {
        for (String line : TestHooks.logLines()) {
            if (line.contains(text)) return true;
        }
        return false;
    }

    /** Captured log lines that contain the text. */
    public static int loggedCount(String text) {
        int n = 0;
        for (String line : TestHooks.logLines()) {
            if (line.contains(text)) n++;
        }
        return n;
    }

    public static void logs(String text, String what) {
        isTrue(logged(text), what + ": no log line contains \"" + text + "\"");
    }

    private static String show(Object o) {
        if (o instanceof byte[]) return Arrays.toString((byte[]) o);
        return String.valueOf(o);
    }
}
