def pytest_addoption(parser):
    parser.addoption("--expect-module-under", dest="expect_module_under", default=None,
                     help="fail unless the ravelin module is loaded from below this folder")
