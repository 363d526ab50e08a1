"""Prints the closing line "N passed, N failed" of an NUnit 2 TestResult.xml.

A test case that ran and succeeded passed; one that ran and failed, errored
or could not run (a bad signature) failed. Ignored cases count as neither.
Exits 1 when any failed or none ran.
"""
import sys
import xml.etree.ElementTree as ET

cases = ET.parse(sys.argv[1]).getroot().iter("test-case")
passed = failed = 0
for case in cases:
    result = case.get("result")
    if result == "Success":
        passed += 1
    elif result in ("Failure", "Error", "NotRunnable", "Cancelled"):
        failed += 1
        print("FAILED:", case.get("name"))
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed or not passed else 0)
