		x
