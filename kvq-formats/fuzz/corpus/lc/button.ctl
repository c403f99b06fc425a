[Control]
id=KVQ5.Button ; class
description=A button
parts= Frame , ,Label,
[state.selected]
parts=frame;old
[ Part.Frame ]
id=rect
[part.data]
id=Data
attributes.value=Value, Shape
value.value=5
value.flags=Hidden
shape.screenkey= key 
[part.]
