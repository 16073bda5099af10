package android.os;

import java.util.HashMap;
import java.util.Map;

/** Test double of Android's Bundle: typed values by key, backed by a map. A missing key reads as
 *  0, false or null, as on the platform. */
public class Bundle {
    private final Map<String, Object> values = new HashMap<>();

    public Bundle() {}

    public boolean containsKey(String key) { return values.containsKey(key); }
    public int size() { return values.size(); }

    public int getInt(String key) { Object v = values.get(key); return v instanceof Integer ? (Integer) v : 0; }
    public long getLong(String key) { Object v = values.get(key); return v instanceof Long ? (Long) v : 0L; }
    public float getFloat(String key) { Object v = values.get(key); return v instanceof Float ? (Float) v : 0f; }
    public double getDouble(String key) { Object v = values.get(key); return v instanceof Double ? (Double) v : 0d; }
    public boolean getBoolean(String key) { Object v = values.get(key); return v instanceof Boolean && (Boolean) v; }
    public String getString(String key) { Object v = values.get(key); return v instanceof String ? (String) v : null; }

    public void putInt(String key, int value) { values.put(key, value); }
    public void putLong(String key, long value) { values.put(key, value); }
    public void putFloat(String key, float value) { values.put(key, value); }
    public void putDouble(String key, double value) { values.put(key, value); }
    public void putBoolean(String key, boolean value) { values.put(key, value); }
    public void putString(String key, String value) { values.put(key, value); }
}
