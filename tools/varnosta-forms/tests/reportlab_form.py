import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1])
f = c.acroForm
f.textfield(name='name', tooltip='Your name', x=50, y=700, width=200, height=20, maxlen=30)
f.checkbox(name='agree', x=50, y=650, checked=True, buttonStyle='check')
f.radio(name='size', value='small', selected=False, x=50, y=600)
f.radio(name='size', value='large', selected=True, x=100, y=600)
f.choice(name='colour', value='red', options=['red', 'green', 'blue'], x=50, y=550, width=100, height=20)
f.listbox(name='fruit', value='pear', options=['apple', 'pear'], x=50, y=450, width=100, height=60)
c.showPage()
c.save()
