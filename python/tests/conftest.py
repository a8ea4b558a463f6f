def pytest_addoption(parser):
    parser.addoption("--expect-module-under", dest="expect_module_under", default=None,
                     help="fail unless the ravelin module is loaded from below this folder")


def pytest_configure(config):
    config.addinivalue_line("markers", "long: moves hundreds of MiB (CTest label long)")
    config.addinivalue_line(
        "markers", "install: builds and installs the package into a venv (CTest label install)")
