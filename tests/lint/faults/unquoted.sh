#!/usr/bin/env bash
# A planted fault for the shell check: an unquoted expansion splits words.
dir=$1
ls $dir
