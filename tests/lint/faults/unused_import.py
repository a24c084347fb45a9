"""A planted fault for the style check: an unused import."""
import os
