pytest_plugins = ["quelvix.testing.pytest_plugin"]
