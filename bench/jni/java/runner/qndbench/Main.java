package qndbench;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;

/** Runs the benchmark inside a class loader of its own over the application classes, as an
 *  application's classes are loaded on a phone.
 *  Main APP_CLASSES LIBQUENDALI HOOKS [rounds] */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws Exception {
        URL[] urls = {new File(args[0]).toURI().toURL()};
        try (URLClassLoader app = new URLClassLoader("application", urls,
                                                     ClassLoader.getPlatformClassLoader())) {
            Class<?> bench = Class.forName("qndbench.JniBench", true, app);
            int rounds = args.length > 3 ? Integer.parseInt(args[3]) : 7;
            int failed = (Integer) bench.getMethod("run", String.class, String.class, int.class)
                                 .invoke(null, args[1], args[2], rounds);
            System.exit(failed);
        }
    }
}
