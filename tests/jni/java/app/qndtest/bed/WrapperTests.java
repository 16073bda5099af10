package qndtest.bed;

import android.os.Bundle;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.AVSResponse;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliObject;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.QuendaliResource;
import com.qor.android.quendali.framework.core.lontavo.data.mediasharing.RCSResponse;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;

/** The Java object wrappers: texts both ways, fields, lists, bundles, exceptions, ownership. */
public final class WrapperTests {
    private WrapperTests() {}

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    /** Texts from Java arrive as standard UTF-8 on every path (not the VM's modified form). */
    public static void testTextsFromJavaAreUtf8() {
        Object[][] cases = {
            {"", utf8("")},
            {"Evening Fjord", utf8("Evening Fjord")},
            {"Grüße, Ærøskøbing", utf8("Grüße, Ærøskøbing")},
            {"/sdcard/DCIM/\uD83C\uDF89 party \uD83C\uDF89.jpg", utf8("/sdcard/DCIM/\uD83C\uDF89 party \uD83C\uDF89.jpg")},
            {"\uD834\uDD1E clef", bytes(0xF0, 0x9D, 0x84, 0x9E, ' ', 'c', 'l', 'e', 'f')},
            {"lone \uD83D end", bytes('l', 'o', 'n', 'e', ' ', 0xEF, 0xBF, 0xBD, ' ', 'e', 'n', 'd')},
            {"\uDE00", bytes(0xEF, 0xBF, 0xBD)},
        };
        for (Object[] c : cases) {
            String s = (String) c[0];
            Check.equal(c[1], TestHooks.utf8OfString(s), "JString of \"" + s + "\"");
            Check.equal(c[1], TestHooks.utf8OfChars(s), "convertJStringToChar of \"" + s + "\"");
            Check.equal(c[1], TestHooks.utf8OfField(s), "getJStringField of \"" + s + "\"");
        }
        // U+0000 is one zero byte (modified UTF-8 would write C0 80); a C copy ends there.
        Check.equal(bytes('a', 0, 'b'), TestHooks.utf8OfString("a\u0000b"), "NUL in JString");
        Check.equal(bytes('a'), TestHooks.utf8OfChars("a\u0000b"), "NUL in a C copy");
        Check.equal(null, TestHooks.utf8OfChars(null), "a null string gives no copy");
        Check.equal(bytes(), TestHooks.utf8OfString(null), "a null string gives an empty text");
    }

    /** Texts to Java are decoded as UTF-8; bytes that are not UTF-8 become U+FFFD. */
    public static void testTextsToJavaFromAnyBytes() {
        Object[][] cases = {
            {bytes(), ""},
            {utf8("Kitchen \uD83C\uDFB5 Speaker"), "Kitchen \uD83C\uDFB5 Speaker"},
            {bytes(0xFF, 'x'), "\uFFFDx"},
            {bytes('a', 0xE2, 0x82), "a\uFFFD"},
            {bytes(0xC0, 0x80), "\uFFFD\uFFFD"},
            // Overlong forms in three and four bytes: of "/", and of the last code point of
            // the shorter form (U+07FF, U+FFFF).
            {bytes('a', 0xE0, 0x80, 0xAF, 'b'), "a\uFFFD\uFFFD\uFFFDb"},
            {bytes('a', 0xE0, 0x9F, 0xBF, 'b'), "a\uFFFD\uFFFD\uFFFDb"},
            {bytes('a', 0xF0, 0x80, 0x80, 0xAF, 'b'), "a\uFFFD\uFFFD\uFFFD\uFFFDb"},
            {bytes('a', 0xF0, 0x8F, 0xBF, 0xBF, 'b'), "a\uFFFD\uFFFD\uFFFD\uFFFDb"},
            {bytes('a', 0, 'b'), "a\u0000b"},
        };
        for (Object[] c : cases) {
            Check.equal(c[1], TestHooks.stringOfBytes((byte[]) c[0]), "string of bytes");
        }
        // A surrogate written as three bytes (the VM's own form) is no UTF-8 either.
        String cesu = TestHooks.stringOfBytes(bytes(0xED, 0xA0, 0xBD, 'z'));
        Check.isTrue(cesu.startsWith("\uFFFD") && cesu.endsWith("z")
                     && !Character.isSurrogate(cesu.charAt(0)), "replaced: " + cesu);
    }

    public static void testFieldReadsAndWrites() {
        AVSResponse r = new AVSResponse();
        r.dmrUDN = "uuid:5f1c";
        r.position = -3;
        r.duration = null;
        RCSResponse mute = new RCSResponse();
        mute.isMute = true;
        QuendaliResource res = new QuendaliResource();
        res.size = 5_000_000_000L;
        Object[][] reads = {
            {r, "dmrUDN", "S", "true:uuid:5f1c"},
            {r, "duration", "S", "false:<kept>"},            // a null String is not read
            {r, "nope", "S", "false:<kept>"},                // no such field
            {r, "position", "S", "false:<kept>"},            // not a String field
            {r, "position", "I", "true:-3"},
            {res, "size", "J", "true:5000000000"},
            {mute, "isMute", "Z", "true:true"},
            {null, "dmrUDN", "S", "false:<kept>"},
            {r, null, "I", "false:<kept>"},
        };
        for (Object[] c : reads) {
            Check.equal(c[3], TestHooks.getField(c[0], (String) c[1], (String) c[2]),
                        "read " + c[1] + " as " + c[2]);
        }
        Check.logs("env->GetObjectField( object, fieldID ) return NULL", "null field");
        Check.logs("env->GetFieldID(clazz, 'nope', 'Ljava/lang/String;') return 0", "missing field");
        Check.logs("getJStringField paramter is NULL!", "null object");
        Check.logs("getJIntField paramter is NULL!", "null name");

        Check.isTrue(TestHooks.setField(r, "duration", "S", null), "write a null text");
        Check.equal("", r.duration, "a null text is written as \"\"");
        Check.isTrue(TestHooks.setField(r, "port", "S", "9090"), "write a text");
        Check.equal("9090", r.port, "written text");
        Check.isTrue(TestHooks.setField(r, "state", "I", "3"), "write an int");
        Check.equal(3, r.state, "written int");
        Check.isTrue(TestHooks.setField(res, "size", "J", "-9000000000"), "write a long");
        Check.equal(-9_000_000_000L, res.size, "written long");
        Check.isTrue(TestHooks.setField(mute, "isMute", "Z", "false"), "write a boolean");
        Check.equal(false, mute.isMute, "written boolean");
        Check.isTrue(!TestHooks.setField(r, "missing", "I", "1"), "no such field to write");
        Check.isTrue(!TestHooks.setField(null, "state", "I", "1"), "no object to write");
        Check.logs("setJIntField paramter is NULL!", "null object on write");
    }

    public static void testListAccess() {
        ArrayList<Object> list = new ArrayList<>();
        Check.equal("add=true size=1 get0=object", TestHooks.listOps(list, "x"), "an ArrayList");
        Check.equal("x", list.get(0), "the element was added");
        String add = "JArrayList get the method id of [add, (Ljava/lang/Object;)Z] failed!";
        Check.equal("add=false size=0 get0=null", TestHooks.listOps(new Object(), "x"), "not a list");
        Check.equal("add=false size=0 get0=null", TestHooks.listOps(new Object(), "x"), "again");
        Check.equal(2, Check.loggedCount(add), "the failed look-up is logged on each call");
        Check.logs("JArrayList get the method id of [size, ()I] failed!", "size");
        Check.logs("JArrayList get the method id of [get, (I)Ljava/lang/Object;] failed!", "get");
        Check.equal("add=false size=0 get0=null", TestHooks.listOps(null, "x"), "a null list");
    }

    public static void testBundleAccess() {
        Bundle b = new Bundle();
        b.putInt("int", 42);
        b.putLong("long", 7_000_000_000L);
        b.putFloat("float", 1.5f);
        b.putDouble("double", 2.25);
        b.putBoolean("boolean", true);
        b.putString("string", "Grüße \uD83C\uDF89");
        Check.equal("int=42 long=7000000000 float=1.500000 double=2.250000 boolean=true "
                    + "string=Grüße \uD83C\uDF89 put=true", TestHooks.bundleOps(b), "reads");
        Check.equal(42, b.getInt("int2"), "putInt");
        Check.equal(7_000_000_000L, b.getLong("long2"), "putLong keeps 64 bits");
        Check.equal(1.5f, b.getFloat("float2"), "putFloat");
        Check.equal(2.25, b.getDouble("double2"), "putDouble");
        Check.equal(true, b.getBoolean("boolean2"), "putBoolean");
        Check.equal("Grüße \uD83C\uDF89", b.getString("string2"), "putString");

        Check.equal("int=0 long=0 float=0.000000 double=0.000000 boolean=false string= put=true",
                    TestHooks.bundleOps(new Bundle()), "missing keys read as empty");
        Check.equal("int=false long=false float=false double=false boolean=false string=false "
                    + "put=false", TestHooks.bundleOps(new Object()), "not a bundle");
        Check.logs("GetMethodID: bundle.getInt() failed!", "missing method");
        Check.logs("GetMethodID: bundle.getString() failed!", "missing method");
        Check.logs("GetMethodID: bundle.putInt() failed!", "missing method");
    }

    public static void testAnExceptionIsReportedAndCleared() {
        Check.equal("false pending=false", TestHooks.exceptionCheck(), "getEnvException");
        Check.logs("Exception occurred!!!", "logged");
    }

    public static void testCreatedObjectsAndTheirReferences() {
        String object = LoadTests.P + "data/mediasharing/QuendaliObject";
        Object created = TestHooks.createDetached(object);
        Check.isTrue(created instanceof QuendaliObject, "a detached object reaches Java");
        Check.isTrue(TestHooks.createDetached(LoadTests.P + "data/common/Message") == null,
                     "a class outside the table");
        Check.logs("Get jclass of [ " + LoadTests.P + "data/common/Message ] failed!", "logged");
        Check.isTrue(TestHooks.createDetached("java/lang/Object") == null, "not in the table");
        // Made and dropped on a thread of the library's: every reference goes with its wrapper
        // (a leak would exceed the thread's local capacity, which -Xcheck:jni reports).
        TestHooks.createDropped(object, 5_000);
    }
}
