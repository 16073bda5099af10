package qndtest.bed;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;

/**
 * Runs one group of tests (a class of this package whose public static void methods named
 * test* are the tests, in name order) after loading the library and the test hook library
 * from this class loader. Each test starts with no recorded calls and an empty log capture;
 * an exception that reaches a thread's uncaught-exception handler fails the test it happened
 * in. The last line is the count: "N passed, N failed".
 */
public final class Suite {
    private static final List<Throwable> uncaught = new ArrayList<>();
    /** How many of the library's log lines a failed test shows. */
    private static final int LOG_LINES_SHOWN = 120;
    private static String library;

    private Suite() {}

    /** Path of the library under test. */
    public static String library() {
        return library;
    }

    public static int run(String library, String hooks, String group) throws Exception {
        Thread.setDefaultUncaughtExceptionHandler((thread, e) -> {
            synchronized (uncaught) {
                uncaught.add(new AssertionError("uncaught on " + thread.getName(), e));
            }
        });
        Suite.library = library;
        System.load(library);
        System.load(hooks);
        Calls.setTimeScale(Peers.timeScale());
        Class<?> tests = Class.forName("qndtest.bed." + group);
        Method[] methods = tests.getDeclaredMethods();
        Arrays.sort(methods, Comparator.comparing(Method::getName));
        int passed = 0;
        int failed = 0;
        for (Method m : methods) {
            if (!m.getName().startsWith("test") || !Modifier.isStatic(m.getModifiers())) continue;
            Calls.reset();
            TestHooks.captureLog(true);
            synchronized (uncaught) {
                uncaught.clear();
            }
            Throwable failure = null;
            try {
                m.invoke(null);
            } catch (InvocationTargetException e) {
                failure = e.getCause();
            }
            synchronized (uncaught) {
                if (failure == null && !uncaught.isEmpty()) failure = uncaught.get(0);
            }
            // The library's last lines, for a failed test only.
            String[] log = failure == null ? new String[0] : TestHooks.logLines();
            TestHooks.captureLog(false);
            if (failure == null) {
                passed++;
                System.out.println("[       OK ] " + group + "." + m.getName());
            } else {
                failed++;
                System.out.println("[  FAILED  ] " + group + "." + m.getName());
                failure.printStackTrace(System.out);
                System.out.println("Last lines of the library's log:");
                for (int i = Math.max(0, log.length - LOG_LINES_SHOWN); i < log.length; i++) {
                    System.out.println("  " + log[i].stripTrailing());
                }
            }
        }
        System.out.println(group + ": " + passed + " passed, " + failed + " failed");
        return failed;
    }
}
