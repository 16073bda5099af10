package qndtest.bed;

import com.qor.android.quendali.framework.core.lontavo.QuendaliFrameworkCoreNativeAPI;
import com.qor.android.quendali.framework.core.lontavo.api.common.QuendaliFrameworkCoreWrapper;
import com.qor.android.quendali.framework.core.lontavo.api.dorvsharing.DorvDeviceCPWrapper;
import com.qor.android.quendali.framework.core.lontavo.api.mediasharing.MRCPWrapper;
import com.qor.android.quendali.framework.core.lontavo.api.mediasharing.MSCPWrapper;
import java.net.URL;
import java.net.URLClassLoader;

/** Load and unload: the class table, the wrapper table, registration and their failures. */
public final class LoadTests {
    private LoadTests() {}

    static final String P = "com/qor/android/quendali/framework/core/lontavo/";
    static final int JNI_1_6 = 0x10006;

    /** Rows of the class table in order; row 19 repeats row 10, and AlbumDetails follows the
     *  first 26 rows. */
    static final String[] ROWS = {
        "QuendaliFrameworkCoreNativeAPI", "api/common/DeviceListManagerWrapper",
        "api/common/QuendaliFrameworkCoreWrapper", "api/mediasharing/MRCPWrapper",
        "api/mediasharing/MSCPWrapper", "data/mediasharing/PlayPosition",
        "data/mediasharing/PlayerState", "data/mediasharing/AVSResponse",
        "data/mediasharing/RCSResponse", "data/mediasharing/WHAResponse",
        "data/common/DeviceActionArgument", "data/mediasharing/QuendaliObject",
        "data/mediasharing/QuendaliResource", "data/mediasharing/QuendaliAttributes",
        "data/mediasharing/QuendaliThumbnailInfo", "data/common/Device", "data/common/DeviceIcon",
        "data/common/ServerDeviceIcon", "data/common/DeviceLite",
        "data/common/DeviceActionArgument", "data/mediasharing/Metadata",
        "data/mediasharing/GetObjectsResponse", "data/common/ProfileID", "data/common/RequestID",
        "java/util/ArrayList", "api/dorvsharing/DorvDeviceCPWrapper",
        "data/mediasharing/AlbumDetails",
    };

    static String path(int row) {
        return ROWS[row].startsWith("java/") ? ROWS[row] : P + ROWS[row];
    }

    /** The application's classes loaded again by a loader that lacks one class. */
    static final class LoaderWithout extends URLClassLoader {
        private final String excluded;

        LoaderWithout(String excluded) {
            super(new URL[] {LoadTests.class.getProtectionDomain().getCodeSource().getLocation()},
                  ClassLoader.getPlatformClassLoader());
            this.excluded = excluded;
        }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (name.equals(excluded)) throw new ClassNotFoundException(name);
            return super.loadClass(name, resolve);
        }
    }

    public static void testTablesHoldTheApplicationsClassesAndSingletons() {
        for (int row = 0; row < ROWS.length; row++) {
            Check.equal(path(row), TestHooks.classPathAt(row), "path of row " + row);
            Class<?> c = TestHooks.classAt(row);
            Check.isTrue(c != null, "row " + row + " is filled");
            Check.equal(path(row).replace('/', '.'), c.getName(), "class of row " + row);
            if (!ROWS[row].startsWith("java/")) {
                Check.isTrue(c.getClassLoader() == LoadTests.class.getClassLoader(),
                             "row " + row + " comes from the application's loader");
            }
        }
        Object[] singletons = {QuendaliFrameworkCoreWrapper.getInstance(), MRCPWrapper.getInstance(),
                               MSCPWrapper.getInstance(), DorvDeviceCPWrapper.getInstance()};
        for (int row = 0; row < singletons.length; row++) {
            Check.isTrue(TestHooks.wrapperAt(row) == singletons[row], "wrapper row " + row);
        }
        Check.isTrue(TestHooks.wrapperByPath(P + "api/mediasharing/MSCPWrapper") == singletons[2],
                     "wrapper by path");
        Check.isTrue(TestHooks.wrapperByPath(P + "api/common/DeviceListManagerWrapper") == null,
                     "a class without a wrapper row has no instance");
    }

    public static void testClassLookUpsByExactPath() {
        Object[][] cases = {
            {P + "data/common/DeviceActionArgument", 10},   // the first of its two rows
            {"java/util/ArrayList", 24},
            {P + "api/dorvsharing/DorvDeviceCPWrapper", 25},
            {P + "data/mediasharing/AlbumDetails", 26},
            {P + "api/mediasharing/mrcpwrapper", -1},       // case differs
            {P + "data/common/Dev", -1},                   // a prefix of a row's path
            {P + "data/common/Device/", -1},
            {"android/os/Bundle", -1},
        };
        for (Object[] c : cases) {
            Check.equal(c[1], TestHooks.rowOfPath((String) c[0]), "row of " + c[0]);
            Check.equal((Integer) c[1] < 0, TestHooks.classByPath((String) c[0]) == null,
                        "null for " + c[0]);
        }
        Check.isTrue(TestHooks.classByPath(null) == null, "null path");
    }

    public static void testLoadRegistersTheNativesAndLogs() {
        Check.equal(JNI_1_6, TestHooks.runOnLoad(), "load result");
        Check.logs("JNI_OnLoad: JNI_Onload", "load start");
        Check.logs("JNI_OnLoad: Successfully!!!!!!!!", "load end");
        // A registered-only native, bound by the table again.
        int code = new QuendaliFrameworkCoreNativeAPI().setScreenStatus(0);
        Check.equal(101, code, "the screen switch before the framework start");
        Check.logs("Enter QuendaliFrameworkCoreNativeAPI_setScreenStatus, j_on_off=0", "its log");
    }

    /** Every class of the table (but the platform's ArrayList and the repeated row) missing in
     *  turn: the load fails with -1 and names that class. */
    public static void testAMissingClassFailsTheLoad() throws Exception {
        try {
            for (int row = 0; row < ROWS.length; row++) {
                if (row == 19 || ROWS[row].startsWith("java/")) continue;
                TestHooks.captureLog(true);
                try (LoaderWithout loader = new LoaderWithout(path(row).replace('/', '.'))) {
                    Class<?> probe = Class.forName("qndtest.bed.LoaderProbe", true, loader);
                    Check.isTrue(TestHooks.bindLoaderProbe(probe), "probe bound");
                    int result = (Integer) probe.getMethod("load").invoke(null);
                    Check.equal(-1, result, "load without row " + row);
                }
                Check.logs("env->FindClass( " + path(row) + " ) return NULL", "row " + row);
                Check.logs("Initialize JClass Array failed!", "row " + row);
            }
        } finally {
            Check.equal(JNI_1_6, TestHooks.runOnLoad(), "load restored");
        }
    }

    public static void testAWrapperWithoutInstanceFailsItsStep() {
        String[] faults = {"null", "throw"};
        try {
            for (String fault : faults) {
                TestHooks.captureLog(true);
                Calls.faultSingleton(MSCPWrapper.class, fault);
                Check.equal(-2009, TestHooks.initializeObjectArray(), "getInstance gives " + fault);
                Check.logs(P + "api/mediasharing/MSCPWrapper.getInstance() gave no instance", fault);
                if (fault.equals("throw")) Check.logs("Exception occurred!!!", "thrown and cleared");
                Calls.reset();
            }
            Calls.faultSingleton(DorvDeviceCPWrapper.class, "null");
            Check.equal(-1, TestHooks.runOnLoad(), "the load fails with it");
            Check.logs("Initialize JObject Array failed!", "load log");
        } finally {
            Calls.reset();
            Check.equal(JNI_1_6, TestHooks.runOnLoad(), "load restored");
        }
    }

    public static void testUnloadEmptiesTheTablesAndRefusesCallbacks() {
        try {
            Check.equal(1, TestHooks.fireDeviceNotify(1, 1), "a callback before unload");
            TestHooks.runOnUnload();
            Check.logs("JNI_OnUnload: JNI_OnUnload", "unload log");
            for (int row = 0; row < ROWS.length; row++) {
                Check.isTrue(TestHooks.classAt(row) == null, "class row " + row + " emptied");
            }
            for (int row = 0; row < 4; row++) {
                Check.isTrue(TestHooks.wrapperAt(row) == null, "wrapper row " + row + " emptied");
            }
            Check.equal(0, TestHooks.fireDeviceNotify(2, 3), "callbacks after unload");
            Check.logs("The library is unloading: callback refused", "refusal log");
        } finally {
            Check.equal(JNI_1_6, TestHooks.runOnLoad(), "load restored");
        }
        Check.equal(4, TestHooks.fireDeviceNotify(2, 2), "callbacks after a new load");
    }
}
