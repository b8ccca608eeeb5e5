// Creating, saving and tearing down the databases the engine shares.
