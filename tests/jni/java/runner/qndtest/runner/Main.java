package qndtest.runner;

import java.io.File;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * Starts one group of the bridge's Java tests. The application's classes (the test doubles of
 * the host framework and the tests) are not on the system class path: they are loaded, as an
 * application's are, by a class loader of their own, which also loads the library. So a class
 * look-up from a thread the library starts finds them only through the library's class table.
 *
 * Arguments: the application classes folder, libquendali.so, the test hook library, the group.
 */
public final class Main {
    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            System.err.println("usage: Main <app-classes> <libquendali.so> <hook-library> <group>");
            System.exit(2);
        }
        URL app = new File(args[0]).toURI().toURL();
        try (URLClassLoader loader =
                     new URLClassLoader("application", new URL[] {app},
                                        ClassLoader.getPlatformClassLoader())) {
            Class<?> suite = Class.forName("qndtest.bed.Suite", true, loader);
            Method run = suite.getMethod("run", String.class, String.class, String.class);
            int failed = (Integer) run.invoke(null, args[1], args[2], args[3]);
            System.exit(failed == 0 ? 0 : 1);
        }
    }
}
