import sys
# Placeholder until the test host prints its run.
sys.exit(0)
