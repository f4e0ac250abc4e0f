// Entry points arrive with the native bridge.
