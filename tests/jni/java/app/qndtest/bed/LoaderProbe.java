package qndtest.bed;

/**
 * Runs the library's load hook from inside a class of another class loader: the hook library
 * binds load() to a function that calls JNI_OnLoad, whose class look-ups then see that loader's
 * classes only.
 */
public final class LoaderProbe {
    private LoaderProbe() {}

    public static native int load();
}
