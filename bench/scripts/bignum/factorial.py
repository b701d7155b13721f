f = 1
for i in range(2, 5001):
    f *= i
import sys
sys.set_int_max_str_digits(0)
print(len(str(f)))
