// C entry points of the native library; they arrive with the native bridge.
