package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;

/** The C++ side's view of the Java side, checked by reflection against the Java classes. */
public final class ReflectionTests {
    private ReflectionTests() {}

    static final String PREFIX = "Java_com_qor_android_quendali_framework_core_lontavo_"
                                 + "QuendaliFrameworkCoreNativeAPI_";

    static String sig(Class<?> c) {
        if (c == int.class) return "I";
        if (c == long.class) return "J";
        if (c == boolean.class) return "Z";
        if (c == byte.class) return "B";
        if (c == char.class) return "C";
        if (c == short.class) return "S";
        if (c == float.class) return "F";
        if (c == double.class) return "D";
        if (c == void.class) return "V";
        if (c.isArray()) return "[" + sig(c.getComponentType());
        return "L" + c.getName().replace('.', '/') + ";";
    }

    static String sig(Class<?>[] params, Class<?> result) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : params) b.append(sig(p));
        return b.append(')').append(sig(result)).toString();
    }

    static Map<String, Method> natives() {
        Map<String, Method> out = new HashMap<>();
        for (Method m : QuendaliFrameworkCoreNativeAPI.class.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) out.put(m.getName(), m);
        }
        return out;
    }

    public static void testEveryBoundMemberExistsWithItsSignature() throws Exception {
        ClassLoader app = ReflectionTests.class.getClassLoader();
        for (String row : TestHooks.boundMembers()) {
            String[] f = row.split(" ");
            Class<?> c = Class.forName(f[1].replace('/', '.'), false, app);
            boolean found = false;
            if (f[0].equals("F")) {
                Field field = c.getDeclaredField(f[2]);
                found = sig(field.getType()).equals(f[3]) && !Modifier.isStatic(field.getModifiers());
            } else if (f[2].equals("<init>")) {
                for (Constructor<?> k : c.getDeclaredConstructors()) {
                    found |= sig(k.getParameterTypes(), void.class).equals(f[3]);
                }
            } else {
                for (Method m : c.getMethods()) {
                    found |= m.getName().equals(f[2])
                             && sig(m.getParameterTypes(), m.getReturnType()).equals(f[3])
                             && Modifier.isStatic(m.getModifiers()) == f[0].equals("S");
                }
            }
            Check.isTrue(found, "no member for " + row);
        }
    }

    public static void testTheRegistrationTableMatchesTheNatives() {
        Map<String, Method> natives = natives();
        String[] table = TestHooks.nativeTable();
        Check.equal(72, table.length, "rows");
        Set<String> names = new HashSet<>();
        for (String row : table) {
            String[] f = row.split(" ");
            Method m = natives.get(f[0]);
            Check.isTrue(m != null, "a native named " + f[0]);
            Check.equal(sig(m.getParameterTypes(), m.getReturnType()), f[1], "signature of " + f[0]);
            Check.isTrue(names.add(f[0]), "one row for " + f[0]);
        }
    }

    public static void testEveryNativeHasAnImplementation() throws Exception {
        Map<String, Method> natives = natives();
        Check.equal(85, natives.size(), "natives of the Java class");
        Set<String> registered = new HashSet<>();
        for (String row : TestHooks.nativeTable()) registered.add(row.split(" ")[0]);
        Set<String> exported = new HashSet<>();
        for (String symbol : TestHooks.exportedNatives()) {
            Check.isTrue(symbol.startsWith(PREFIX), symbol);
            Check.isTrue(TestHooks.isExported(symbol), "the library exports " + symbol);
            String name = symbol.substring(PREFIX.length());
            Check.isTrue(natives.containsKey(name), "a Java native for " + symbol);
            exported.add(name);
        }
        int registeredOnly = 0;
        int both = 0;
        for (String name : natives.keySet()) {
            Check.isTrue(registered.contains(name) || exported.contains(name),
                         name + " has an implementation");
            if (registered.contains(name) && !exported.contains(name)) registeredOnly++;
            if (registered.contains(name) && exported.contains(name)) both++;
        }
        Check.equal(7, registeredOnly, "registered only");
        Check.equal(65, both, "registered and exported");
        Check.equal(13, natives.size() - registeredOnly - both, "exported only");
        // Nothing else is exported under the class's JNI names.
        Process nm = new ProcessBuilder("nm", "-D", "--defined-only", Suite.library())
                             .redirectErrorStream(true).start();
        try (BufferedReader r = new BufferedReader(
                     new InputStreamReader(nm.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = r.readLine()) != null) {
                int at = line.indexOf(PREFIX);
                if (at >= 0) {
                    String name = line.substring(at + PREFIX.length());
                    Check.isTrue(exported.contains(name), "unlisted export " + name);
                }
            }
        }
        Check.equal(0, nm.waitFor(), "nm ran");
    }

    static Object zero(Class<?> c) {
        if (c == int.class) return 0;
        if (c == long.class) return 0L;
        if (c == boolean.class) return false;
        return null;
    }

    /** Each native is reachable through its binding and survives null arguments. */
    public static void testEveryNativeCanBeCalled() throws Exception {
        QuendaliFrameworkCoreNativeAPI api = new QuendaliFrameworkCoreNativeAPI();
        try {
            for (Method m : natives().values()) {
                Class<?>[] types = m.getParameterTypes();
                Object[] args = new Object[types.length];
                for (int i = 0; i < types.length; i++) args[i] = zero(types[i]);
                try {
                    m.invoke(api, args);
                } catch (InvocationTargetException e) {
                    throw new AssertionError(m.getName() + " threw", e.getCause());
                }
            }
        } finally {
            // What the argument-free starts started (the others refused their null holders).
            api.stopMrcp();
            api.terminateQuendaliFrameworkCore();
        }
    }
}
