"""Prints the closing line "N passed, N failed" of a test run's .trx file.

A test that ran and succeeded passed; one that failed, errored, timed out
or was aborted failed. Skipped (ignored) tests count as neither.
Exits 1 when any failed or none ran.
"""
import sys
import xml.etree.ElementTree as ET

NS = "{http://microsoft.com/schemas/VisualStudio/TeamTest/2010}"
passed = failed = 0
for result in ET.parse(sys.argv[1]).getroot().iter(NS + "UnitTestResult"):
    outcome = result.get("outcome")
    if outcome == "Passed":
        passed += 1
    elif outcome in ("Failed", "Error", "Timeout", "Aborted"):
        failed += 1
        print("FAILED:", result.get("testName"))
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or not passed else 0)
