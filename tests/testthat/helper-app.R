# The app's runs in the test process itself, one at a time, unless a test
# gives diff_test_app() its workers.
options(kestrium.app_workers = 0L)
